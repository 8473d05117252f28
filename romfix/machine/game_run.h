#pragma once
// A cartridge image run on the console for some seconds of console time:
// idle, or with the controls worked as a player would, to reach menus and
// game play. Records which instruction starts inside the image ran.

#include "romfix/machine/console.h"
#include "romfix/machine/system_rom.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace romfix::machine {

inline constexpr double kLongestRunSeconds = 600;

// --press: each second one of the four buttons, in turn, is held for 6
// frames; from 15 s on the stick points right, up, left and down in turn, a
// second each.
inline constexpr std::uint64_t kFrameCycles = 30000;
inline constexpr int kPressFrames = 6;
inline constexpr int kStickFromSecond = 15;

struct RunSettings {
    double seconds = 0;
    bool press = false;
    std::FILE* log = nullptr;  // every instruction as a run log line, when given
};

struct GameRun {
    double seconds = 0;
    std::uint64_t frames = 0;
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;
    RunEnd end = RunEnd::Time;
    std::uint16_t undefinedAt = 0;       // for RunEnd::Undefined
    std::vector<std::int32_t> executed;  // instruction starts below the image's size, ascending
};

// The controls as --press sets them at a cycle of the run.
Controls pressedControls(std::uint64_t cycle);

GameRun runGame(std::span<const std::uint8_t> image, const SystemRom& rom, const RunSettings& settings);

}  // namespace romfix::machine
