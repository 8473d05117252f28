#pragma once
// A console run of an image for romfix-cli: made as the options say, and
// shown as a line, a warning and a JSON object.

#include "cli_options.h"
#include "romfix/image/cartridge_image.h"
#include "romfix/machine/game_run.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <optional>
#include <vector>

namespace romfix::cli {

// Runs one image for --run's seconds, with --press's controls; every
// instruction to `log` when given.
machine::GameRun runImage(const romfix::Image& bytes, const CliOptions& options, std::FILE* log = nullptr);

// The run's instruction starts and a trace's addresses, ascending, once each.
std::vector<std::int32_t> executedAddresses(const machine::GameRun& run,
                                            const std::optional<std::vector<std::int32_t>>& trace);

// "time", or "undefined opcode at $XXXX".
QString endedText(const machine::GameRun& run);

// {seconds, frames, instructions, cycles, ended, system_rom}.
QJsonObject runJson(const machine::GameRun& run, const machine::SystemRom& rom);

// "Run: 10 s of console time, ... ended by time." and, for a 4 KiB system
// ROM, a line that says what stands below it.
QString runText(const machine::GameRun& run, const machine::SystemRom& rom);

// The line that ends the verdict when the run did not last its time; empty
// otherwise.
QString runWarning(const machine::GameRun& run);

}  // namespace romfix::cli
