// romfix-cli: loads a cartridge image, patches it and reports, for scripts and
// batch use. Writes the patched image only when asked to and only when
// something was patched.

#include "patch_run.h"
#include "run_report.h"
#include "romfix/io/image_file_writer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <optional>

namespace {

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

QString refusalText(RunOutcome outcome, const QString& input) {
    switch (outcome) {
    case RunOutcome::FileNotFound: return input + ": File not found!\n";
    case RunOutcome::NotValid: return input + ": Not a valid Vectrex ROM image!\n";
    case RunOutcome::HeaderOverrun: return input + ": the title list runs past the end of the image\n";
    case RunOutcome::ReadError: return input + ": cannot read the file\n";
    case RunOutcome::Patched:
    case RunOutcome::NotPatched: break;
    }
    return {};
}

bool pathExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("romfix-cli");
    QCoreApplication::setApplicationVersion("0.2");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Patches a Vectrex cartridge image so that it runs from the Zyncart menu.\n"
        "Exit status: 0 patched, 3 not patched, 2 refused or header overrun\n"
        "(also a bad command line), 1 a file could not be read or written.");
    const QCommandLineOption jsonOption("json", "Print one JSON object instead of the report lines.");
    const QCommandLineOption outputOption({"o", "output"}, "Write the patched image to <file>.", "file");
    const QCommandLineOption forceOption("force", "Replace <file> if it exists.");
    parser.addOptions({jsonOption, outputOption, forceOption});
    parser.addPositionalArgument("input", "The cartridge image to patch.");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, parser.errorText() + "\n\n" + parser.helpText());
        return kRefused;
    }
    if (parser.isSet(helpOption)) {
        print(stdout, parser.helpText());
        return kPatched;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, "romfix-cli 0.2\n");
        return kPatched;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() != 1) {
        print(stderr, QString(inputs.isEmpty() ? "No input file given.\n\n" : "Only one input file may be given.\n\n")
                          + parser.helpText());
        return kRefused;
    }
    const QString input = inputs.front();
    const bool json = parser.isSet(jsonOption);

    const romfix::cli::PatchRun run = romfix::cli::runPatch(QFile::encodeName(input).toStdString());
    int exitCode = exitCodeFor(run.outcome);

    if (json) {
        print(stdout, QString::fromUtf8(QJsonDocument(romfix::cli::reportJson(run, input)).toJson(QJsonDocument::Indented)));
    } else {
        print(stdout, romfix::cli::reportText(run, input));
        for (const romfix::cli::Warning& warning : run.warnings) print(stderr, romfix::cli::warningText(warning));
        print(stderr, refusalText(run.outcome, input));
    }

    if (run.outcome == RunOutcome::Patched && parser.isSet(outputOption)) {
        const QString output = parser.value(outputOption);
        if (pathExists(output) && !parser.isSet(forceOption)) {
            print(stderr, output + ": already exists; not replaced (use --force)\n");
            exitCode = kIoError;
        } else if (const std::optional<QString> error = romfix::writeImageFile(output, run.image)) {
            print(stderr, output + ": cannot write: " + *error + "\n");
            exitCode = kIoError;
        }
    }
    return exitCode;
}
