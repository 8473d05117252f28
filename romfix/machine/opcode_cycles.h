#pragma once
// The 6809's cycle counts, as the programming manual's instruction tables
// give them: one count per cell of the three opcode maps (a page 2 or 3
// count includes its prefix byte; 0 marks an undefined cell), and the extra
// cycles of each indexed postbyte.

#include "romfix/disasm/opcode_map.h"

#include <array>
#include <cstdint>

namespace romfix::machine {

using CycleMap = std::array<std::uint8_t, 256>;
extern const CycleMap kPage1Cycles;
extern const CycleMap kPage2Cycles;
extern const CycleMap kPage3Cycles;

// A long conditional branch takes one more cycle when it branches.
inline constexpr int kLongBranchTakenCycles = 1;
// PSHS, PULS, PSHU and PULU take one more cycle per byte moved.
inline constexpr int kCyclesPerStackedByte = 1;
// RTI takes this many more when E was set (the whole state comes back).
inline constexpr int kRtiWholeStateCycles = 9;
// Entering an interrupt: IRQ and NMI stack everything, FIRQ PC and CC.
inline constexpr int kIrqEntryCycles = 19;
inline constexpr int kFirqEntryCycles = 10;

// The cycles an indexed postbyte adds to its instruction's count.
int indexedExtraCycles(const disasm::Postbyte& postbyte);

}  // namespace romfix::machine
