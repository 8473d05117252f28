#include "romfix/machine/system_rom.h"

#include <algorithm>

namespace romfix::machine {

namespace {
constexpr std::uint8_t kRts = 0x39;
constexpr std::size_t kResetVectorOffset = 0x1FFE;  // $FFFE within $E000-$FFFF
}  // namespace

std::variant<SystemRom, SystemRomProblem> systemRomFromBytes(std::span<const std::uint8_t> file) {
    if (file.size() != kSystemRomSize && file.size() != kHalfSystemRomSize)
        return SystemRomProblem::WrongSize;
    SystemRom rom;
    rom.halfSize = file.size() == kHalfSystemRomSize;
    const std::size_t start = kSystemRomSize - file.size();
    std::fill(rom.bytes.begin(), rom.bytes.begin() + static_cast<std::ptrdiff_t>(start), kRts);
    std::copy(file.begin(), file.end(), rom.bytes.begin() + static_cast<std::ptrdiff_t>(start));
    const unsigned resetVector = rom.bytes[kResetVectorOffset] << 8 | rom.bytes[kResetVectorOffset + 1];
    if (resetVector < kSystemRomStart + start)
        return SystemRomProblem::ResetVectorOutside;
    return rom;
}

}  // namespace romfix::machine
