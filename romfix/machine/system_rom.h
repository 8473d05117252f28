#pragma once
// The console's system ROM as the user's file holds it: 8 KiB for
// $E000-$FFFF, or 4 KiB for $F000-$FFFF, in which case $E000-$EFFF hold
// RTS ($39) so that a call there comes straight back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace romfix::machine {

inline constexpr std::size_t kSystemRomSize = 0x2000;      // $E000-$FFFF
inline constexpr std::size_t kHalfSystemRomSize = 0x1000;  // $F000-$FFFF
inline constexpr std::uint16_t kSystemRomStart = 0xE000;

struct SystemRom {
    std::array<std::uint8_t, kSystemRomSize> bytes{};  // $E000 at index 0
    bool halfSize = false;                             // a 4 KiB file, $E000-$EFFF filled
};

enum class SystemRomProblem : std::uint8_t {
    WrongSize,           // neither 8 KiB nor 4 KiB
    ResetVectorOutside,  // the vector at $FFFE points below the file's start
};

std::variant<SystemRom, SystemRomProblem> systemRomFromBytes(std::span<const std::uint8_t> file);

}  // namespace romfix::machine
