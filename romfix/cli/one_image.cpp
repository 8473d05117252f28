#include "one_image.h"

#include "exit_status.h"
#include "game_report.h"
#include "output_file.h"
#include "romfix/messages/run_messages.h"
#include "romfix/patch/disassembly.h"
#include "run_report.h"
#include "verdict.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The image read and, with --run, run on the console (logged to --run-log),
// then patched with what ran as its trace.
struct RunAndPatch {
    PatchRun run;
    std::optional<machine::GameRun> game;
    // The logged addresses inside the image, joined with those the run
    // executed; none without --trace or --run.
    std::optional<std::vector<std::int32_t>> trace;
    bool logFailed = false;
};

RunAndPatch runAndPatch(const std::string& input, const CliOptions& options, const CliOutput& output) {
    RunAndPatch result;
    sources::SourceImage source = input == kStandardStream ? sources::readImageStream(STDIN_FILENO, input)
                                                           : sources::readImageFile(input);
    // A logged address past the image as read is none of its code: neither
    // the walk of the image nor that of the patched one, whose appended
    // routines start there, takes it.
    result.trace = options.trace;
    if (result.trace) {
        const auto end = static_cast<std::int32_t>(source.bytes.size());
        result.trace->erase(std::lower_bound(result.trace->begin(), result.trace->end(), end),
                            result.trace->end());
    }
    // Only an image the patcher takes is worth a run.
    if (options.runSeconds && source.outcome == sources::ReadOutcome::Read && isValidImage(source.bytes)) {
        std::FILE* log = nullptr;
        if (options.runLog) {
            log = std::fopen(options.runLog->c_str(), "w");
            if (!log) {
                output.err(printableName(*options.runLog) +
                           ": cannot write the run log: " + localText(std::strerror(errno)) + "\n");
                result.logFailed = true;
            }
        }
        result.game = runImage(source.bytes, options, log);
        if (log && (std::ferror(log) || std::fclose(log) != 0)) {
            output.err(printableName(*options.runLog) + ": the run log could not be written whole\n");
            result.logFailed = true;
        }
        result.trace = executedAddresses(*result.game, result.trace);
    }
    result.run = runPatch(source, result.trace ? &*result.trace : nullptr);
    if (result.game && result.run.report)
        result.run.report->executedBy = "run";
    return result;
}

}  // namespace

int patchOneImage(const std::string& input, const CliOptions& options, const CliOutput& output) {
    const RunAndPatch made = runAndPatch(input, options, output);
    const PatchRun& run = made.run;
    const std::vector<std::int32_t>* trace = made.trace ? &*made.trace : nullptr;

    if (!options.json) {
        if (!options.disassemble) {
            output.out(reportText(run, input));
            if (made.game)
                output.out(runText(*made.game, *options.systemRom));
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
    const int status = (writing && !written.written) || made.logFailed
                           ? kIoError
                           : exitStatusFor(run.outcome, refusedSites(run), written.written.has_value());
    if (run.outcome == RunOutcome::ReadError)
        written.error = run.reason;

    if (!options.json && !options.disassemble) {
        output.out(verdictLine(run, target.has_value(), written) + '\n');
        if (made.game)
            output.out(runWarning(*made.game));
    }

    if (options.disassemble && run.report) {
        // With -o the image as written, else the image as read.
        const ListedImage which = target ? ListedImage::Patched : ListedImage::AsLoaded;
        for (const std::string& line : disassembly(run.image, *run.headerEnd, *run.report, which, trace))
            output.out(QString::fromStdString(line) + '\n');
    }
    if (options.json) {
        QJsonObject object = reportJson(run, input, written);
        if (made.game)
            object.insert("run", runJson(*made.game, *options.systemRom));
        output.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
    }
    return status;
}

}  // namespace romfix::cli
