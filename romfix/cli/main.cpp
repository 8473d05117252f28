// romfix-cli: loads cartridge images, patches them and reports, for scripts
// and batch use. Writes a patched image only when asked to and only when
// something was patched (with --all, unpatched ones are copied too).

#include "batch.h"
#include "patch_run.h"
#include "run_report.h"
#include "romfix/sources/image_sources.h"
#include "romfix/ui/image_file_writer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using romfix::cli::RunOutcome;

// Exit status, one per kind of result.
enum ExitCode {
    kPatched = 0,
    kIoError = 1,     // the input or output could not be read or written
    kRefused = 2,     // not found, not valid, header overrun, or a bad command line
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

QString refusalText(const romfix::cli::PatchRun& run, const QString& input) {
    switch (run.outcome) {
    case RunOutcome::FileNotFound: return input + ": File not found!\n";
    case RunOutcome::NotValid: return input + ": Not a valid Vectrex ROM image!\n";
    case RunOutcome::HeaderOverrun: return input + ": the title list runs past the end of the image\n";
    case RunOutcome::ReadError: return input + ": cannot read the file: " + QString::fromStdString(run.reason) + "\n";
    case RunOutcome::Patched:
    case RunOutcome::NotPatched: break;
    }
    return {};
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Until the writer refuses an existing file on its own.
std::optional<QString> writeImage(const fs::path& path, const romfix::Image& bytes, bool replace) {
    if (!replace && pathExists(path)) return QStringLiteral("already exists; not replaced (use --force)");
    if (const std::optional<QString> reason = romfix::writeImageFile(QFile::decodeName(QByteArray::fromStdString(path.string())), bytes))
        return "cannot write: " + *reason;
    return std::nullopt;
}

fs::path argumentPath(const QString& argument) {
    return QFile::encodeName(argument).toStdString();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("romfix-cli");
    QCoreApplication::setApplicationVersion("0.2");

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
    const QCommandLineOption outputOption({"o", "output"}, "Write the patched image to <file> (one image only).", "file");
    const QCommandLineOption outDirOption("out-dir", "Write each patched image under <dir>, by its own name.", "dir");
    const QCommandLineOption allOption("all", "With --out-dir, copy the images that needed no patch too.");
    const QCommandLineOption forceOption("force", "Replace files that exist.");
    parser.addOptions({jsonOption, changesOption, outputOption, outDirOption, allOption, forceOption});
    parser.addPositionalArgument("input", "Image files, folders or archives to patch.", "INPUT...");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    const auto usage = [&parser](const QString& text) {
        print(stderr, text + "\n\n" + parser.helpText());
        return kRefused;
    };
    if (!parser.parse(QCoreApplication::arguments())) return usage(parser.errorText());
    if (parser.isSet(helpOption)) {
        print(stdout, parser.helpText());
        return kPatched;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, "romfix-cli 0.2\n");
        return kPatched;
    }
    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) return usage("No input file given.");
    if (parser.isSet(outputOption) && parser.isSet(outDirOption)) return usage("-o and --out-dir exclude each other.");
    if (parser.isSet(allOption) && !parser.isSet(outDirOption)) return usage("--all needs --out-dir.");

    std::vector<fs::path> inputs;
    for (const QString& argument : arguments) inputs.push_back(argumentPath(argument));
    const bool oneFile = inputs.size() == 1 && romfix::sources::inputKind(inputs.front()) == romfix::sources::InputKind::File;
    if (!oneFile && parser.isSet(outputOption)) return usage("-o takes one image file; use --out-dir for several images.");

    const bool json = parser.isSet(jsonOption);
    const bool force = parser.isSet(forceOption);
    std::optional<fs::path> outDir;
    if (parser.isSet(outDirOption)) outDir = argumentPath(parser.value(outDirOption));

    if (!oneFile) {
        romfix::cli::BatchOptions options{json, parser.isSet(changesOption), outDir, parser.isSet(allOption), force};
        romfix::cli::Batch batch(options,
                                 {[](const QString& text) { print(stdout, text); },
                                  [](const QString& text) { print(stderr, text); }},
                                 writeImage);
        for (const fs::path& input : inputs) batch.add(input);
        return batch.finish();
    }

    const QString input = arguments.front();
    romfix::sources::SourceImage source = romfix::sources::readImageFile(inputs.front());
    const romfix::cli::PatchRun run = romfix::cli::runPatch(source);
    int exitCode = exitCodeFor(run.outcome);

    // Written are the patched image, and with --all one that needed none.
    std::optional<fs::path> target;
    if (parser.isSet(outputOption)) target = argumentPath(parser.value(outputOption));
    if (outDir) target = *outDir / inputs.front().filename();
    const bool wanted = run.outcome == RunOutcome::Patched
                     || (run.outcome == RunOutcome::NotPatched && parser.isSet(allOption));
    romfix::cli::WriteResult written;
    if (target && wanted) {
        const QString output = QFile::decodeName(QByteArray::fromStdString(target->string()));
        std::error_code error;
        if (outDir) fs::create_directories(*outDir, error);
        std::optional<QString> failure;
        if (error) failure = QString::fromStdString(error.message());
        else failure = writeImage(*target, run.image, force);
        if (failure) {
            written.error = output + ": " + *failure;
            exitCode = kIoError;
        } else {
            written.written = output;
        }
    }
    if (run.outcome == RunOutcome::ReadError) written.error = QString::fromStdString(run.reason);

    if (json) {
        print(stdout, QString::fromUtf8(QJsonDocument(romfix::cli::reportJson(run, input, written)).toJson(QJsonDocument::Indented)));
    } else {
        print(stdout, romfix::cli::reportText(run, input));
        if (parser.isSet(changesOption)) print(stdout, romfix::cli::changesText(run));
        for (const romfix::cli::Warning& warning : run.warnings) print(stderr, romfix::cli::warningText(warning));
        print(stderr, refusalText(run, input));
    }
    if (written.error && run.outcome != RunOutcome::ReadError) print(stderr, *written.error + "\n");
    return exitCode;
}
