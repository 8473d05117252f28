// romfix-cli: loads cartridge images, patches them and reports, for scripts
// and batch use. Writes a patched image only when asked to and only when
// something was patched (with --all, unpatched ones are copied too).

#include "batch.h"
#include "cli_options.h"
#include "compare_report.h"
#include "exit_status.h"
#include "one_image.h"
#include "output_file.h"
#include "plumbing/file_size_signal.h"
#include "plumbing/program_texts.h"
#include "plumbing/standard_output.h"
#include "romfix/sources/image_sources.h"
#include "run_options.h"
#include "trace_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <unistd.h>

namespace {

using namespace romfix::cli;

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// An argument as the bytes it was given as: the parser sees each byte as
// one char, so names that are not valid in any encoding pass unchanged.
std::string bytesOf(const QString& argument) {
    const QByteArray bytes = argument.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// What the command line asks for, once it passed the usage rules.
struct Invocation {
    CliOptions options;
    std::vector<std::string> inputs;
    bool oneFile = false;  // one image file: the full report
};

// The invocation, or the exit status when there is nothing more to do
// (help, version, a bad command line: already answered).
using ParsedLine = std::variant<Invocation, int>;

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

// The addresses a trace log names, or the exit status once the failure is
// reported. Any address a 6809 can run is kept: those at or past the image's
// size are dropped once the image is read.
std::variant<std::vector<std::int32_t>, int> loadTrace(const std::string& log) {
    const QString shown = printableName(log);
    TraceFile read = readTraceFile(log, 0x10000);
    if (!read.log) {
        print(stderr, "romfix-cli: " + shown + ": cannot read the trace: " + localText(read.reason) + "\n");
        return kIoError;
    }
    if (read.log->badLine != 0) {
        const QString problem =
            read.log->lineTooLong
                ? QStringLiteral("is longer than %1 bytes").arg(romfix::disasm::kMaxTraceLineBytes)
                : QStringLiteral("is not a traced instruction");
        print(stderr,
              QStringLiteral("romfix-cli: %1: line %2 %3\n").arg(shown).arg(read.log->badLine).arg(problem));
        return kRefused;
    }
    return std::move(read.log->addresses);
}

// Qt names an unknown option without its dashes; it is named as given:
// "--bogus", and "-x" for a letter.
QString unknownOptionsText(const QStringList& names) {
    QStringList given;
    for (const QString& name : names)
        given << QLatin1Char('\'') + (name.size() == 1 ? "-" : "--") + name + QLatin1Char('\'');
    return (given.size() == 1 ? QStringLiteral("Unknown option ") : QStringLiteral("Unknown options: ")) +
           given.join(", ") + '.';
}

// --help and --version: patched if they reached standard output, else an
// output failure.
int answered(const QString& program, const std::string& text) {
    return plumbing::answerOnStandardOutput(program.toLocal8Bit().toStdString(), text) == 0 ? kPatched
                                                                                            : kIoError;
}

ParsedLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Patches Vectrex cartridge images so that they run from the Zyncart menu.\n"
        "An input is an image file, a folder (every *.bin in it and below) or an\n"
        "archive (.zip, .7z, .tar, .tar.gz, .tgz: every *.bin member; .gz: one image).\n"
        "Exit status for one image file: 0 patched (or copied with --all), 3 nothing to\n"
        "patch, 4 a call could not be redirected (the image would grow too large), 2\n"
        "refused or header overrun (also a bad command line), 1 a file could not be\n"
        "read or written.\n"
        "For several images: 1 if any could not be read or written, else 2 if any was\n"
        "refused, else 4 if any call could not be redirected, else 0.\n"
        "With --compare: 0 the patched image runs like the original, 6 it differs.");
    const QCommandLineOption jsonOption("json", "Print JSON instead of report lines: one object per image.");
    const QCommandLineOption changesOption("changes", "List the checksums and every changed place.");
    const QCommandLineOption outputOption(
        {"o", "output"}, "Write the patched image to <file> (one image file only; - for standard output).",
        "file");
    const QCommandLineOption outDirOption("out-dir", "Write each patched image under <dir>, by its own name.",
                                          "dir");
    const QCommandLineOption allOption("all",
                                       "With -o or --out-dir, copy the images that needed no patch too.");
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
    const RunOptionSet runOptions;
    parser.addOptions(runOptions.all());
    parser.addPositionalArgument(
        "input", "Image files, folders or archives to patch; - for one image on standard input.", "INPUT...");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    // One line for the problem and one pointing at the help, under the name
    // the program was started by.
    QString program =
        QString::fromLocal8Bit(std::filesystem::path(bytesOf(arguments.value(0))).filename().string());
    if (program.isEmpty())
        program = QStringLiteral("romfix-cli");
    const auto usage = [&program](const QString& text) -> ParsedLine {
        print(stderr, program + ": " + text + "\nTry '" + program + " --help'.\n");
        return kRefused;
    };
    if (!parser.parse(arguments))
        return usage(parser.unknownOptionNames().isEmpty() ? parser.errorText()
                                                           : unknownOptionsText(parser.unknownOptionNames()));
    // There are no Qt options to add to the help: --help-all shows the same.
    if (parser.isSet(helpOption) || parser.isSet("help-all")) {
        const std::string help = plumbing::withProgramInUsage(
            parser.helpText().toLocal8Bit().toStdString(),
            QCoreApplication::arguments().constFirst().toLocal8Bit().toStdString(),
            program.toLocal8Bit().toStdString());
        return answered(program, help + plumbing::helpClosing());
    }
    if (parser.isSet(versionOption))
        return answered(program, plumbing::versionText("romfix-cli"));
    const QStringList names = parser.positionalArguments();
    if (names.isEmpty())
        return usage("No input file given.");
    if (parser.values(outputOption).size() > 1)
        return usage("Only one output file may be given.");
    if (parser.values(outDirOption).size() > 1)
        return usage("Only one output folder may be given.");
    if (parser.isSet(outputOption) && parser.isSet(outDirOption))
        return usage("-o and --out-dir exclude each other.");
    if (parser.isSet(allOption) && !parser.isSet(outputOption) && !parser.isSet(outDirOption))
        return usage("--all needs -o or --out-dir.");

    std::vector<std::string> inputs;
    for (const QString& name : names)
        inputs.push_back(bytesOf(name));
    // "-": one image from standard input, which has no name to write under.
    const bool fromStandardInput = std::find(inputs.begin(), inputs.end(), kStandardStream) != inputs.end();
    if (fromStandardInput && inputs.size() > 1)
        return usage("- reads one image from standard input; give no other input with it.");
    if (fromStandardInput && parser.isSet(outDirOption))
        return usage("--out-dir writes an image by its name, and standard input has none; use -o.");
    if (parser.isSet(outDirOption) && bytesOf(parser.value(outDirOption)) == kStandardStream)
        return usage("--out-dir takes a folder; use -o - to write one image to standard output.");
    const bool oneFile =
        fromStandardInput || (inputs.size() == 1 &&
                              romfix::sources::inputKind(inputs.front()) == romfix::sources::InputKind::File);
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

    // An image is no text for a terminal.
    if (parser.isSet(outputOption) && bytesOf(parser.value(outputOption)) == kStandardStream &&
        ::isatty(STDOUT_FILENO)) {
        print(stderr, "romfix-cli: -o -: standard output is a terminal; send it to a file or a pipe.\n");
        return kRefused;
    }

    Invocation invocation{{}, std::move(inputs), oneFile};
    CliOptions& options = invocation.options;
    options.json = parser.isSet(jsonOption);
    options.changes = parser.isSet(changesOption);
    options.disassemble = disassemble;
    if (parser.isSet(outputOption))
        options.output = bytesOf(parser.value(outputOption));
    if (parser.isSet(outDirOption))
        options.outDir = bytesOf(parser.value(outDirOption));
    options.all = parser.isSet(allOption);
    options.force = parser.isSet(forceOption);
    if (parser.isSet(traceOption)) {
        auto trace = loadTrace(bytesOf(parser.value(traceOption)));
        if (const int* status = std::get_if<int>(&trace))
            return *status;
        options.trace = std::move(std::get<std::vector<std::int32_t>>(trace));
    }
    const RunOptionsRead runRead = readRunOptions(parser, runOptions, oneFile, options,
                                                  [](const QString& text) { print(stderr, text); });
    if (!runRead.usageError.isEmpty())
        return usage(runRead.usageError);
    if (runRead.status)
        return *runRead.status;
    return invocation;
}

// Standard error, each line behind the program's name, whatever pieces
// the text comes in.
class ErrorLines {
public:
    void operator()(const QString& text) {
        QString lines;
        for (const QChar c : text) {
            if (*m_atLineStart)
                lines += QStringLiteral("romfix-cli: ");
            lines += c;
            *m_atLineStart = c == '\n';
        }
        print(stderr, lines);
    }

private:
    // Shared by the copies std::function makes.
    std::shared_ptr<bool> m_atLineStart = std::make_shared<bool>(true);
};

int patchInputs(const Invocation& invocation, const CliOutput& output) {
    if (invocation.options.compareSeconds)
        return compareOneImage(invocation.inputs.front(), invocation.options, output);
    if (invocation.oneFile)
        return patchOneImage(invocation.inputs.front(), invocation.options, output);
    Batch batch(invocation.options, output);
    for (const std::string& input : invocation.inputs)
        batch.add(input);
    return batch.finish();
}

}  // namespace

int main(int argc, char* argv[]) {
    plumbing::reserveStandardDescriptors();
    plumbing::ignoreFileSizeSignal();
    QStringList arguments;
    for (int n = 0; n < argc; ++n)
        arguments << QString::fromLatin1(argv[n]);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("romfix-cli");
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    const ParsedLine parsed = parseCommandLine(arguments);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const Invocation& invocation = std::get<Invocation>(parsed);
    // With -o - standard output carries the image: the report goes beside it.
    std::FILE* report = invocation.options.output == kStandardStream ? stderr : stdout;
    const CliOutput output{[report](const QString& text) { print(report, text); }, ErrorLines()};
    const int status = patchInputs(invocation, output);
    return reportDelivered() ? status : kIoError;
}
