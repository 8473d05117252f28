#pragma once
// An original image and its patched version run side by side, frame by
// frame: does the patched image run the same game? A frame ends at each
// entry of the system ROM's frame wait. Compared are the game's own
// instructions (addresses below the original's length, so the appended
// routines are left out), in the order they ran, and RAM at each frame's
// end except the frame counter and the stale bytes below the stack pointer
// (down to the deepest it went), where return addresses into the appended
// routines stay behind. The frame wait the patched image enters
// from its appended routines is the one frame it reaches the game later by
// design: it does not end a frame of the comparison.

#include "romfix/machine/system_rom.h"

#include <cstdint>
#include <optional>
#include <span>

namespace romfix::machine {

inline constexpr std::uint16_t kFrameCounterStart = 0xC825;  // two bytes the frame wait counts in

struct Difference {
    enum class Kind : std::uint8_t {
        Instruction,  // the frame ran another instruction at `index`
        Ram,          // the frame ended with another byte at `address`
    };
    Kind kind = Kind::Instruction;
    std::uint64_t frame = 0;  // from 1
    // Instruction: what each side ran there ($F192 where its frame had
    // already ended, the undefined opcode's address where it stopped, the
    // PC where its frame never ended);
    // Ram: the cell, and each side's value in originalValue / patchedValue.
    std::uint16_t original = 0;
    std::uint16_t patched = 0;
    std::uint16_t address = 0;
    std::uint8_t originalValue = 0;
    std::uint8_t patchedValue = 0;
};

struct Comparison {
    std::uint64_t frames = 0;  // frames that ran alike
    std::optional<Difference> difference;
};

Comparison compareRuns(std::span<const std::uint8_t> original, std::span<const std::uint8_t> patched,
                       const SystemRom& rom, double seconds, bool press);

}  // namespace romfix::machine
