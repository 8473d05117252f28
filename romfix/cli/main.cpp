// romfix-cli: loads cartridge images, patches them and reports, for scripts
// and batch use. Writes a patched image only when asked to and only when
// something was patched (with --all, unpatched ones are copied too).

#include "batch.h"
#include "patch_run.h"
#include "romfix/disasm/trace_log.h"
#include "romfix/patch/disassembly.h"
#include "romfix/sources/image_sources.h"
#include "run_report.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using romfix::cli::RunOutcome;

// Exit status, one per kind of result.
enum ExitCode {
    kPatched = 0,
    kIoError = 1,  // the input or output could not be read or written
    kRefused = 2,  // not found, not valid, header overrun, or a bad command line
    kNotPatched = 3,
};

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

int exitCodeFor(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Patched: return kPatched;
    case RunOutcome::NotPatched: return kNotPatched;
    case RunOutcome::FileNotFound:
    case RunOutcome::NotValid:
    case RunOutcome::HeaderOverrun: return kRefused;
    case RunOutcome::ReadError: return kIoError;
    }
    return kIoError;
}

// An argument as the bytes it was given as: the parser sees each byte as
// one char, so names that are not valid in any encoding pass unchanged.
std::string bytesOf(const QString& argument) {
    const QByteArray bytes = argument.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString refusalText(const romfix::cli::PatchRun& run, const QString& input) {
    switch (run.outcome) {
    case RunOutcome::FileNotFound: return input + ": File not found!\n";
    case RunOutcome::NotValid: return input + ": Not a valid Vectrex ROM image!\n";
    case RunOutcome::HeaderOverrun: return input + ": the title list runs past the end of the image\n";
    case RunOutcome::ReadError:
        return input + ": cannot read the file: " + romfix::cli::localText(run.reason) + "\n";
    case RunOutcome::Patched:
    case RunOutcome::NotPatched: break;
    }
    return {};
}

// A report that did not reach its reader is a failed run.
bool reportDelivered() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout))
        return true;
    // An earlier write may have failed and cleared the buffer; its reason is gone.
    const int error = !flushed && errno != 0 ? errno : EIO;
    const std::string reason = std::generic_category().message(error);
    print(stderr, "romfix-cli: cannot write the report: " + QString::fromLocal8Bit(reason) + "\n");
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int n = 0; n < argc; ++n)
        arguments << QString::fromLatin1(argv[n]);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("romfix-cli");
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Patches Vectrex cartridge images so that they run from the Zyncart menu.\n"
        "An input is an image file, a folder (every *.bin in it and below) or an\n"
        "archive (.zip, .7z, .tar, .tar.gz, .tgz: every *.bin member; .gz: one image).\n"
        "Exit status for one image file: 0 patched, 3 not patched, 2 refused or header\n"
        "overrun (also a bad command line), 1 a file could not be read or written.\n"
        "For several images: 1 if any could not be read or written, else 2 if any was\n"
        "refused, else 0.");
    const QCommandLineOption jsonOption("json", "Print JSON instead of report lines: one object per image.");
    const QCommandLineOption changesOption("changes", "List the checksums and every changed place.");
    const QCommandLineOption outputOption({"o", "output"},
                                          "Write the patched image to <file> (one image file only).", "file");
    const QCommandLineOption outDirOption("out-dir", "Write each patched image under <dir>, by its own name.",
                                          "dir");
    const QCommandLineOption allOption("all", "With --out-dir, copy the images that needed no patch too.");
    const QCommandLineOption forceOption("force", "Replace files that exist.");
    const QCommandLineOption disassembleOption(
        "disassemble",
        "Print the image as a listing of its traced code, each patch site marked; with -o, "
        "the patched image (one image file only).");
    const QCommandLineOption traceOption(
        "trace",
        "Read <log>, a trace of executed instructions (lines \"XXXX: MNEMONIC ...\"): the walk "
        "starts from the logged addresses too, and each site says whether it was executed "
        "(one image file only).",
        "log");
    parser.addOptions({jsonOption, changesOption, outputOption, outDirOption, allOption, forceOption,
                       disassembleOption, traceOption});
    parser.addPositionalArgument("input", "Image files, folders or archives to patch.", "INPUT...");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    const auto usage = [&parser](const QString& text) {
        print(stderr, text + "\n\n" + parser.helpText());
        return kRefused;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // There are no Qt options to add to the help: --help-all shows the same.
    if (parser.isSet(helpOption) || parser.isSet("help-all")) {
        print(stdout, parser.helpText());
        return kPatched;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, "romfix-cli " PROJECT_VERSION "\n");
        return kPatched;
    }
    const QStringList names = parser.positionalArguments();
    if (names.isEmpty())
        return usage("No input file given.");
    if (parser.values(outputOption).size() > 1)
        return usage("Only one output file may be given.");
    if (parser.values(outDirOption).size() > 1)
        return usage("Only one output folder may be given.");
    if (parser.isSet(outputOption) && parser.isSet(outDirOption))
        return usage("-o and --out-dir exclude each other.");
    if (parser.isSet(allOption) && !parser.isSet(outDirOption))
        return usage("--all needs --out-dir.");

    std::vector<std::string> inputs;
    for (const QString& name : names)
        inputs.push_back(bytesOf(name));
    const bool oneFile =
        inputs.size() == 1 && romfix::sources::inputKind(inputs.front()) == romfix::sources::InputKind::File;
    if (!oneFile && parser.isSet(outputOption))
        return usage("-o takes one image file; use --out-dir for several images.");
    const bool disassemble = parser.isSet(disassembleOption);
    if (disassemble && !oneFile)
        return usage("--disassemble takes one image file.");
    if (disassemble &&
        (parser.isSet(jsonOption) || parser.isSet(changesOption) || parser.isSet(outDirOption)))
        return usage("--disassemble prints only the listing: no --json, --changes or --out-dir.");

    if (parser.values(traceOption).size() > 1)
        return usage("Only one trace may be given.");
    if (parser.isSet(traceOption) && !oneFile)
        return usage("--trace takes one image file.");
    std::optional<std::vector<std::int32_t>> trace;
    if (parser.isSet(traceOption)) {
        const std::string log = bytesOf(parser.value(traceOption));
        const QString shown = romfix::cli::printableName(log);
        std::ifstream file(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.is_open() || file.bad()) {
            print(stderr, shown + ": cannot read the trace\n");
            return kIoError;
        }
        // Addresses past the image are dropped by the walk.
        romfix::disasm::TraceLog read = romfix::disasm::readTraceLog(text, 0x10000);
        if (read.badLine != 0) {
            print(stderr,
                  shown + QStringLiteral(": line %1 is not a traced instruction\n").arg(read.badLine));
            return kRefused;
        }
        trace = std::move(read.addresses);
    }

    const bool json = parser.isSet(jsonOption);
    const bool force = parser.isSet(forceOption);
    std::optional<std::filesystem::path> outDir;
    if (parser.isSet(outDirOption))
        outDir = bytesOf(parser.value(outDirOption));

    if (!oneFile) {
        romfix::cli::Batch batch({json, parser.isSet(changesOption), outDir, parser.isSet(allOption), force},
                                 {[](const QString& text) { print(stdout, text); },
                                  [](const QString& text) { print(stderr, text); }});
        for (const std::string& input : inputs)
            batch.add(input);
        const int exitCode = batch.finish();
        return reportDelivered() ? exitCode : kIoError;
    }

    const std::string& input = inputs.front();
    const romfix::cli::PatchRun run = romfix::cli::runPatch(input, trace ? &*trace : nullptr);
    int exitCode = exitCodeFor(run.outcome);

    if (disassemble) {
        for (const romfix::cli::Warning& warning : run.warnings)
            print(stderr, romfix::cli::warningText(warning));
        print(stderr, refusalText(run, romfix::cli::printableName(input)));
    } else if (!json) {
        print(stdout, romfix::cli::reportText(run, input));
        if (parser.isSet(changesOption))
            print(stdout, romfix::cli::changesText(run));
        for (const romfix::cli::Warning& warning : run.warnings)
            print(stderr, romfix::cli::warningText(warning));
        print(stderr, refusalText(run, romfix::cli::printableName(input)));
    }

    // Written are the patched image, and with --all one that needed none.
    std::optional<std::string> target;
    if (parser.isSet(outputOption))
        target = bytesOf(parser.value(outputOption));
    if (outDir)
        target = (*outDir / std::filesystem::path(input).filename()).string();
    const bool wanted = run.outcome == RunOutcome::Patched ||
                        (run.outcome == RunOutcome::NotPatched && parser.isSet(allOption));
    const auto err = [](const QString& text) { print(stderr, text); };
    romfix::cli::OutputReport output;
    if (target && wanted) {
        std::error_code error;
        if (outDir)
            std::filesystem::create_directories(*outDir, error);
        if (error) {
            err(romfix::cli::printableName(outDir->string()) +
                ": cannot create the folder: " + romfix::cli::localText(error.message()) + "\n");
            output.error = error.message();
        } else {
            output = romfix::cli::writeOutput(*target, run.image, force, err);
        }
        if (!output.written)
            exitCode = kIoError;
    }
    if (run.outcome == RunOutcome::ReadError)
        output.error = run.reason;
    if (disassemble && run.report) {
        // With -o the image as written, else the image as read.
        const romfix::ListedImage which =
            target ? romfix::ListedImage::Patched : romfix::ListedImage::AsLoaded;
        for (const std::string& line :
             romfix::disassembly(run.image, *run.headerEnd, *run.report, which, trace ? &*trace : nullptr))
            print(stdout, QString::fromStdString(line) + '\n');
    }
    if (json)
        print(
            stdout,
            QString::fromUtf8(
                QJsonDocument(romfix::cli::reportJson(run, input, output)).toJson(QJsonDocument::Indented)));
    return reportDelivered() ? exitCode : kIoError;
}
