/*
 * Defines the options that run images on the console and turns the parsed command line into fields
 * of CliOptions. readRunOptions first turns away repeated and conflicting options, then reads the
 * seconds, and loads the system ROM last, so that a usage error is found before a file is opened.
 * A usage error goes back to the caller as text, while a ROM failure is told to err at once and
 * goes back as an exit status. The parser must already know the options of the set and have parsed
 * the line.
 */
#include "run_options.h"

#include "exit_status.h"
#include "plumbing/regular_file.h"
#include "romfix/machine/game_run.h"
#include "run_report.h"

#include <cstdlib>
#include <variant>

namespace romfix::cli {

namespace {

// Well above the 8192 bytes a system ROM may hold, so that a file of a slightly wrong size is
// still read and the message can give its exact length.
constexpr std::int64_t kLargestRomFile = 1 << 20;  // read no further than this to tell its size

QString inputText(const std::string& bytes) {
    return printableName(bytes);
}

// Pads with zeros to four digits: 0x1F gives "001F", 0xE000 gives "E000".
QString hex4(unsigned value) {
    return QStringLiteral("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

// The seconds of a --run or --compare, or an empty optional for a usage error.
std::optional<double> secondsOf(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > machine::kLongestRunSeconds)
        return std::nullopt;
    return seconds;
}

// The system ROM, or the exit status once the reason is reported.
std::variant<std::shared_ptr<const machine::SystemRom>, int> loadSystemRom(
    const std::optional<std::string>& given, const std::function<void(const QString&)>& err) {
    std::string path;
    // The option wins over the environment. A variable that is set but empty counts as not set.
    if (given) {
        path = *given;
    } else if (const char* variable = std::getenv("ROMFIX_SYSTEM_ROM"); variable && *variable) {
        path = variable;
    } else {
        err("romfix-cli: no system ROM: give --system-rom FILE (the console's 8 KiB or 4 KiB system ROM, as "
            "emulators use it)\n");
        return kRefused;
    }
    const QString shown = inputText(path);
    const plumbing::FileRead file = plumbing::readRegularFile(path, kLargestRomFile);
    // Each case but Read returns, so the bytes below come from a completed read. Only a failed
    // read is an I/O error; a missing or unsuitable file is a refusal.
    switch (file.outcome) {
    case plumbing::ReadOutcome::Read: break;
    case plumbing::ReadOutcome::TooLarge:
        err(shown + ": not a system ROM: larger than 8 KiB (the file must hold 8192 or 4096 bytes)\n");
        return kRefused;
    case plumbing::ReadOutcome::NotFound: err(shown + ": no such system ROM file\n"); return kRefused;
    case plumbing::ReadOutcome::NotRegular:
        err(shown + ": not a system ROM: not a regular file\n");
        return kRefused;
    case plumbing::ReadOutcome::Error: err(shown + ": cannot read the system ROM\n"); return kIoError;
    }
    auto loaded = machine::systemRomFromBytes(file.bytes);
    if (const auto* problem = std::get_if<machine::SystemRomProblem>(&loaded)) {
        if (*problem == machine::SystemRomProblem::WrongSize) {
            err(shown +
                QStringLiteral(": not a system ROM: it holds %1 bytes, not 8192 (8 KiB) or 4096 (4 KiB)\n")
                    .arg(file.bytes.size()));
        } else {
            // The reset vector is the last two bytes, high byte first: 0x12 0x34 reads as $1234.
            // The ROM ends at $FFFF, so it starts at 0x10000 - n: $E000 for 8192 bytes, $F000 for
            // 4096. The indexing relies on the size having passed its check.
            const std::size_t n = file.bytes.size();
            const unsigned vector = file.bytes[n - 2] << 8 | file.bytes[n - 1];
            err(shown + QStringLiteral(
                            ": not a system ROM: its reset vector $%1 points below $%2, outside the file\n")
                            .arg(hex4(vector), hex4(static_cast<unsigned>(0x10000 - n))));
        }
        return kRefused;
    }
    return std::make_shared<const machine::SystemRom>(std::get<machine::SystemRom>(loaded));
}

}  // namespace

// An option with a value name ("file", "seconds") takes a value; press has none and is a plain
// switch. The limit of 600 is spelled out here and in the usage errors below, while secondsOf
// compares with machine::kLongestRunSeconds, so they have to change together.
RunOptionSet::RunOptionSet()
    : systemRom(
          "system-rom",
          "The console's system ROM for --run and --compare: an 8 KiB file ($E000-$FFFF) or a 4 KiB one "
          "($F000-$FFFF), as emulators use it. Default: the file ROMFIX_SYSTEM_ROM names.",
          "file"),
      run("run",
          "Run each image on the console for <seconds> of console time (at most 600) and use the "
          "instructions "
          "it ran as --trace uses a log's.",
          "seconds"),
      press(
          "press",
          "With --run: press each button in turn for 6 frames every second, and from 15 s on push the stick "
          "right, up, left and down in turn."),
      runLog("run-log",
             "With --run: write every instruction run to <file>, in the format --trace reads, loops folded "
             "(one image file only).",
             "file"),
      compare("compare",
              "Run the image and its patched version side by side for <seconds> and say whether the patched "
              "image runs the same game (one image file that needs a patch).",
              "seconds") {}

// Stops at the first problem. options may be partly filled by then: when the ROM fails to load,
// the seconds, press and runLog are already set, so use options only if both fields of the result
// are empty.
RunOptionsRead readRunOptions(const QCommandLineParser& parser, const RunOptionSet& set, bool oneFile,
                              CliOptions& options, const std::function<void(const QString&)>& err) {
    // value() would quietly take the last of several values, so a repeat is refused before a value
    // is used.
    for (const QCommandLineOption& option : set.all())
        if (parser.values(option).size() > 1)
            return {QStringLiteral("--%1 may be given once.").arg(option.names().constFirst()), std::nullopt};
    const bool run = parser.isSet(set.run);
    const bool compare = parser.isSet(set.compare);
    if (parser.isSet(set.press) && !run && !compare)
        return {"--press needs --run or --compare.", std::nullopt};
    if (parser.isSet(set.runLog) && !run)
        return {"--run-log needs --run.", std::nullopt};
    if (parser.isSet(set.runLog) && !oneFile)
        return {"--run-log takes one image file.", std::nullopt};
    if (compare && !oneFile)
        return {"--compare takes one image file.", std::nullopt};
    if (compare && run)
        return {"--compare and --run exclude each other.", std::nullopt};
    // These options belong to the rest of the program and are looked up by name. The parser must
    // define them under these names, or isSet answers false and the conflict passes.
    if (compare && (parser.isSet("output") || parser.isSet("out-dir") || parser.isSet("disassemble") ||
                    parser.isSet("trace") || parser.isSet("changes")))
        return {"--compare prints its verdict only: no -o, --out-dir, --disassemble, --trace or --changes.",
                std::nullopt};
    if (run) {
        options.runSeconds = secondsOf(parser.value(set.run));
        if (!options.runSeconds)
            return {"--run takes a number of seconds above 0 and at most 600.", std::nullopt};
    }
    if (compare) {
        options.compareSeconds = secondsOf(parser.value(set.compare));
        if (!options.compareSeconds)
            return {"--compare takes a number of seconds above 0 and at most 600.", std::nullopt};
    }
    options.press = parser.isSet(set.press);
    // toLatin1 gives one byte per character, so the name keeps its exact bytes only if the
    // arguments were decoded as Latin-1 before parsing. The same holds for --system-rom below.
    if (parser.isSet(set.runLog))
        options.runLog = parser.value(set.runLog).toLatin1().toStdString();
    // Without a run the ROM is not needed, so --system-rom alone is accepted and its file is not
    // opened.
    if (!run && !compare)
        return {};
    std::optional<std::string> given;
    if (parser.isSet(set.systemRom))
        given = parser.value(set.systemRom).toLatin1().toStdString();
    // The reason for a failure has gone to err by the time this returns, so only the status is
    // passed on and usageError stays empty.
    auto rom = loadSystemRom(given, err);
    if (const int* status = std::get_if<int>(&rom))
        return {{}, *status};
    options.systemRom = std::get<std::shared_ptr<const machine::SystemRom>>(rom);
    return {};
}

}  // namespace romfix::cli
