// romfix-cli: loads a cartridge image, patches it and reports, for scripts and
// batch use. Writes the patched image only when asked to and only when
// something was patched.

#include "patch_run.h"
#include "run_report.h"
#include "romfix/io/image_file_writer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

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

// An argument as the bytes it was given as: the parser sees each byte as
// one char, so names that are not valid in any encoding pass unchanged.
std::string bytesOf(const QString& argument) {
    const QByteArray bytes = argument.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

// Writes the image if the run asked for it; what happened goes to the
// JSON report, a failure's message to standard error.
romfix::cli::OutputReport writeOutput(const std::string& output, const romfix::Image& image, bool force) {
    using romfix::WriteOutcome;
    const romfix::WriteResult result =
        romfix::writeImageFile(output, image, force ? romfix::Replace::Allowed : romfix::Replace::Never);
    const QString name = romfix::cli::printableName(output);
    switch (result.outcome) {
    case WriteOutcome::Written:
        return {output, std::nullopt};
    case WriteOutcome::AlreadyExists:
        print(stderr, name + ": already exists; not replaced (use --force)\n");
        return {std::nullopt, "already exists"};
    case WriteOutcome::NotRegularFile:
        print(stderr, name + ": not a regular file; not replaced\n");
        return {std::nullopt, "not a regular file"};
    case WriteOutcome::Failed:
        break;
    }
    print(stderr, name + ": cannot write: " + QString::fromLocal8Bit(result.reason) + "\n");
    return {std::nullopt, result.reason};
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int n = 0; n < argc; ++n) arguments << QString::fromLatin1(argv[n]);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("romfix-cli");
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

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

    if (!parser.parse(arguments)) {
        print(stderr, parser.errorText() + "\n\n" + parser.helpText());
        return kRefused;
    }
    // There are no Qt options to add to the help: --help-all shows the same.
    if (parser.isSet(helpOption) || parser.isSet("help-all")) {
        print(stdout, parser.helpText());
        return kPatched;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, "romfix-cli " PROJECT_VERSION "\n");
        return kPatched;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() != 1) {
        print(stderr, QString(inputs.isEmpty() ? "No input file given.\n\n" : "Only one input file may be given.\n\n")
                          + parser.helpText());
        return kRefused;
    }
    if (parser.values(outputOption).size() > 1) {
        print(stderr, "Only one output file may be given.\n\n" + parser.helpText());
        return kRefused;
    }
    const std::string input = bytesOf(inputs.front());
    const bool json = parser.isSet(jsonOption);

    const romfix::cli::PatchRun run = romfix::cli::runPatch(input);
    int exitCode = exitCodeFor(run.outcome);

    if (!json) {
        print(stdout, romfix::cli::reportText(run, input));
        for (const romfix::cli::Warning& warning : run.warnings) print(stderr, romfix::cli::warningText(warning));
        print(stderr, refusalText(run.outcome, romfix::cli::printableName(input)));
    }

    romfix::cli::OutputReport output;
    if (run.outcome == RunOutcome::Patched && parser.isSet(outputOption)) {
        output = writeOutput(bytesOf(parser.value(outputOption)), run.image, parser.isSet(forceOption));
        if (!output.written) exitCode = kIoError;
    }
    if (json)
        print(stdout, QString::fromUtf8(QJsonDocument(romfix::cli::reportJson(run, input, output))
                                            .toJson(QJsonDocument::Indented)));

    // A report that did not reach its reader is a failed run.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout)) {
        // An earlier write may have failed and cleared the buffer; its reason is gone.
        const int error = !flushed && errno != 0 ? errno : EIO;
        const std::string reason = std::generic_category().message(error);
        print(stderr, "romfix-cli: cannot write the report: " + QString::fromLocal8Bit(reason) + "\n");
        return kIoError;
    }
    return exitCode;
}
