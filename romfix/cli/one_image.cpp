#include "one_image.h"

#include "exit_status.h"
#include "game_report.h"
#include "output_file.h"
#include "romfix/messages/run_messages.h"
#include "romfix/patch/disassembly.h"
#include "run_report.h"
#include "verdict.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace romfix::cli {

namespace {

QString refusalText(const PatchRun& run, const QString& input) {
    const auto line = [&input](const Message& message) {
        return input + ": " + QString::fromUtf8(message.text.data(), qsizetype(message.text.size())) + "\n";
    };
    switch (run.outcome) {
    case RunOutcome::FileNotFound: return line(kFileNotFoundMessage);
    case RunOutcome::NotValid:
        return line(kNotValidMessage) + input + ": " + invalidReason(run.invalid.value_or(InvalidImage{})) +
               "\n";
    case RunOutcome::HeaderOverrun: return input + ": the title list runs past the end of the image\n";
    case RunOutcome::ReadError: return input + ": cannot read the file: " + localText(run.reason) + "\n";
    case RunOutcome::Patched:
    case RunOutcome::NotPatched: break;
    }
    return {};
}

// The image read and, with --run, run on the console (logged to --run-log),
// then patched with what ran as its trace.
struct RunAndPatch {
    PatchRun run;
    std::optional<machine::GameRun> game;
    std::vector<std::int32_t> executed;
    bool logFailed = false;
};

RunAndPatch runAndPatch(const std::string& input, const CliOptions& options, const CliOutput& output) {
    RunAndPatch result;
    const std::vector<std::int32_t>* trace = options.trace ? &*options.trace : nullptr;
    if (!options.runSeconds) {
        result.run = runPatch(input, trace);
        return result;
    }
    sources::SourceImage source = sources::readImageFile(input);
    // Only an image the patcher takes is worth a run.
    if (source.outcome == sources::ReadOutcome::Read && isValidImage(source.bytes)) {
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
        result.executed = executedAddresses(*result.game, options.trace);
        trace = &result.executed;
    }
    result.run = runPatch(source, trace);
    if (result.game && result.run.report)
        result.run.report->executedBy = "run";
    return result;
}

}  // namespace

int patchOneImage(const std::string& input, const CliOptions& options, const CliOutput& output) {
    const RunAndPatch made = runAndPatch(input, options, output);
    const PatchRun& run = made.run;
    const std::vector<std::int32_t>* trace =
        made.game ? &made.executed : (options.trace ? &*options.trace : nullptr);
    int status = exitStatusFor(run.outcome, refusedSites(run));
    if (made.logFailed)
        status = kIoError;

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
    OutputReport written;
    if (target && wantsWriting(run, options.all)) {
        written = writeOutput(*target, run.image, options.force, options.outDir, output.err);
        if (!written.written)
            status = kIoError;
    }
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
