#include "one_image.h"

#include "exit_status.h"
#include "output_file.h"
#include "romfix/messages/run_messages.h"
#include "romfix/patch/disassembly.h"
#include "run_report.h"
#include "verdict.h"

#include <QJsonDocument>

#include <algorithm>

#include <unistd.h>

namespace romfix::cli {

namespace {

// The row's line for a refused image, with the reason where the run gave one.
QString refusalText(const PatchRun& run, const QString& input) {
    const OutcomeRow& row = outcomeRow(run.outcome);
    if (row.refusal.empty())
        return {};
    QString text = input + ": " + fromView(row.refusal);
    if (!run.reason.empty())
        text += ": " + localText(run.reason);
    text += '\n';
    if (run.invalid)
        text += input + ": " + invalidReason(*run.invalid) + '\n';
    return text;
}

}  // namespace

int patchOneImage(const std::string& input, const CliOptions& options, const CliOutput& output) {
    sources::SourceImage source = input == kStandardStream ? sources::readImageStream(STDIN_FILENO, input)
                                                           : sources::readImageFile(input);
    // A logged address past the image as read is none of its code: neither
    // the walk of the image nor that of the patched one, whose appended
    // routines start there, takes it.
    std::optional<std::vector<std::int32_t>> inImage = options.trace;
    if (inImage) {
        const auto end = static_cast<std::int32_t>(source.bytes.size());
        inImage->erase(std::lower_bound(inImage->begin(), inImage->end(), end), inImage->end());
    }
    const std::vector<std::int32_t>* trace = inImage ? &*inImage : nullptr;
    const PatchRun run = runPatch(source, trace);

    if (!options.json) {
        if (!options.disassemble) {
            output.out(reportText(run, input));
            if (options.changes)
                output.out(changesText(run));
        }
        if (run.report)
            for (const PatchEvent event : patchEvents(*run.report))
                output.err(warningText(event));
        output.err(refusalText(run, printableName(input)));
    }

    std::optional<std::filesystem::path> target;
    if (options.output)
        target = *options.output;
    if (options.outDir)
        target = *options.outDir / std::filesystem::path(input).filename();
    const bool writing = target && wantsWriting(run, options.all);
    OutputReport written;
    if (writing)
        written = options.output == kStandardStream
                      ? writeStandardOutput(run.image, output.err)
                      : writeOutput(*target, run.image, options.force, options.outDir, output.err);
    // An image that needed nothing and was copied with --all is where the
    // next command of a pipeline looks for it.
    const int status = writing && !written.written
                           ? kIoError
                           : exitStatusFor(run.outcome, refusedSites(run), written.written.has_value());
    if (run.outcome == RunOutcome::ReadError)
        written.error = run.reason;

    if (!options.json && !options.disassemble)
        output.out(verdictLine(run, target.has_value(), written) + '\n');

    if (options.disassemble && run.report) {
        // With -o the image as written, else the image as read.
        const ListedImage which = target ? ListedImage::Patched : ListedImage::AsLoaded;
        for (const std::string& line : disassembly(run.image, *run.headerEnd, *run.report, which, trace))
            output.out(QString::fromStdString(line) + '\n');
    }
    if (options.json)
        output.out(QString::fromUtf8(
            QJsonDocument(reportJson(run, input, written)).toJson(QJsonDocument::Indented)));
    return status;
}

}  // namespace romfix::cli
