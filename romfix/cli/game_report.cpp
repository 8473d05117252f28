/*
 * Makes a console run from the command-line options and turns its result into addresses and texts
 * for the reports. The GameRun that runImage returns is the input of the other functions, which
 * only read it. The text line and the JSON object both take the ending from endedText, so they
 * agree on it. The options must hold a loaded systemRom before a run.
 */
#include "game_report.h"

#include <algorithm>
#include <iterator>

namespace romfix::cli {

namespace {

QString hex4(unsigned value) {
    return QStringLiteral("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

}  // namespace

machine::GameRun runImage(const romfix::Image& bytes, const CliOptions& options, std::FILE* log) {
    machine::RunSettings settings;
    settings.seconds = options.runSeconds.value_or(0);
    settings.press = options.press;
    // The log stays the caller's: it is neither opened nor closed here, and null means no log.
    settings.log = log;
    return machine::runGame(bytes, *options.systemRom, settings);
}

std::vector<std::int32_t> executedAddresses(const machine::GameRun& run,
                                            const std::optional<std::vector<std::int32_t>>& trace) {
    if (!trace)
        return run.executed;
    std::vector<std::int32_t> joined;
    // set_union needs both lists ascending, and gives an address found in both once: {1, 3} and
    // {3, 5} join to {1, 3, 5}.
    std::set_union(run.executed.begin(), run.executed.end(), trace->begin(), trace->end(),
                   std::back_inserter(joined));
    return joined;
}

QString endedText(const machine::GameRun& run) {
    if (run.end == machine::RunEnd::Undefined)
        return "undefined opcode at $" + hex4(run.undefinedAt);
    return QStringLiteral("time");
}

QJsonObject runJson(const machine::GameRun& run, const machine::SystemRom& rom) {
    return QJsonObject{
        {"seconds", run.seconds},
        {"frames", static_cast<qint64>(run.frames)},
        {"instructions", static_cast<qint64>(run.instructions)},
        {"cycles", static_cast<qint64>(run.cycles)},
        {"ended", endedText(run)},
        {"system_rom", rom.halfSize ? "4 KiB" : "8 KiB"},
    };
}

QString runText(const machine::GameRun& run, const machine::SystemRom& rom) {
    QString text =
        QStringLiteral("Run: %1 s of console time, %2 frames, %3 instructions, %4 cycles, ended by %5\n")
            .arg(run.seconds)
            .arg(run.frames)
            .arg(run.instructions)
            .arg(run.cycles)
            .arg(endedText(run));
    if (rom.halfSize)
        text += QStringLiteral(
            "System ROM: 4 KiB at $F000-$FFFF; $E000-$EFFF hold RTS, so a call there returns\n");
    return text;
}

// Empty for a run that lasted its time, so the caller can print the result without checking. An
// undefined opcode cuts the run short, so a site it missed is not shown to be data.
QString runWarning(const machine::GameRun& run) {
    if (run.end != machine::RunEnd::Undefined)
        return {};
    return "Warning: the run stopped at an undefined opcode at $" + hex4(run.undefinedAt) +
           "; the sites it did not reach may still be code.\n";
}

}  // namespace romfix::cli
