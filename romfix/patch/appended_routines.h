#pragma once
// The replacement routines appended to a patched image. Redirected calls land
// on their first bytes; the full init replacement must stand directly behind
// the VIA init replacement for its branch to reach it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace romfix {

inline constexpr std::array<std::uint8_t, 25> kViaInitReplacement{
    0xBD, 0xF1, 0xAA,  // JSR $F1AA
    0x86, 0xFF,        // LDA #$FF
    0x97, 0x03,        // STA <$03
    0xCC, 0x01, 0x00,  // LDD #$0100
    0xDD, 0x00,        // STD <$00
    0xCC, 0x98, 0x7F,  // LDD #$987F
    0x97, 0x0B,        // STA <$0B
    0xD7, 0x04,        // STB <$04
    0xBD, 0xF3, 0x54,  // JSR $F354
    0x7E, 0xF1, 0x92,  // JMP $F192
};

inline constexpr std::array<std::uint8_t, 8> kFullInitReplacement{
    0xBD, 0xF1, 0x64,  // JSR $F164
    0x8D, 0xE2,        // BSR back 30 bytes, to the VIA init replacement
    0x7E, 0xF2, 0x72,  // JMP $F272
};

// The BSR's displacement counts from the byte behind it, at the end of the
// two-byte BSR that follows the three-byte JSR.
inline constexpr std::size_t kFullInitBsrEnd = 5;
static_assert(static_cast<std::int8_t>(kFullInitReplacement[kFullInitBsrEnd - 1]) ==
                  -static_cast<int>(kViaInitReplacement.size() + kFullInitBsrEnd),
              "the BSR must land on the first byte of the VIA init replacement");

}  // namespace romfix
