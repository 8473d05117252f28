// romfix-cli: loads cartridge images, patches them and reports, for scripts
// and batch use. Writes a patched image only when asked to and only when
// something was patched (with --all, unpatched ones are copied too).

#include "batch.h"
#include "cli_options.h"
#include "exit_status.h"
#include "one_image.h"
#include "plumbing/file_size_signal.h"
#include "plumbing/program_texts.h"
#include "plumbing/regular_file.h"
#include "plumbing/standard_output.h"
#include "romfix/disasm/trace_log.h"
#include "romfix/sources/image_sources.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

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

// A trace log may be long: one line per instruction the emulator ran.
constexpr std::int64_t kMaxTraceBytes = std::int64_t{1} << 30;

// The addresses a trace log names, or the exit status once the failure is
// reported. The log is read as image files are, so a FIFO cannot block.
std::variant<std::vector<std::int32_t>, int> loadTrace(const std::string& log) {
    const QString shown = printableName(log);
    const plumbing::FileRead file = plumbing::readRegularFile(log, kMaxTraceBytes);
    if (file.outcome != plumbing::ReadOutcome::Read) {
        print(stderr, shown + ": cannot read the trace\n");
        return kIoError;
    }
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    // Addresses past the image are dropped by the walk.
    romfix::disasm::TraceLog read = romfix::disasm::readTraceLog(text, 0x10000);
    if (read.badLine != 0) {
        print(stderr, shown + QStringLiteral(": line %1 is not a traced instruction\n").arg(read.badLine));
        return kRefused;
    }
    return std::move(read.addresses);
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
        "Exit status for one image file: 0 patched, 3 nothing to patch, 4 a call could\n"
        "not be redirected (the image would grow too large), 2 refused or header overrun\n"
        "(also a bad command line), 1 a file could not be read or written.\n"
        "For several images: 1 if any could not be read or written, else 2 if any was\n"
        "refused, else 4 if any call could not be redirected, else 0.");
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
        return usage(parser.errorText());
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
    return invocation;
}

int patchInputs(const Invocation& invocation, const CliOutput& output) {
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
    const CliOutput output{[](const QString& text) { print(stdout, text); },
                           [](const QString& text) { print(stderr, text); }};
    const int status = patchInputs(std::get<Invocation>(parsed), output);
    return reportDelivered() ? status : kIoError;
}
