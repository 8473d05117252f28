#pragma once
// The byte patterns the patch engine looks for, in the order it tries them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace romfix {

// What the engine does at a place whose bytes match a pattern.
enum class Handler {
    RedirectIntall,  // JSR $F18B -> full init replacement
    RedirectIntpia,  // JSR $F14C -> VIA init replacement
    StoreAOrD,       // store of A or D to the data direction register
    StoreB,          // store of B to the data direction register
};

struct Pattern {
    std::array<std::uint8_t, 3> bytes;  // only the first `length` are matched
    std::size_t length;                 // 2 or 3
    Handler handler;
};

// Two bytes a store handler looks for around the store.
struct BytePair {
    std::uint8_t first;
    std::uint8_t second;
};

// Patterns are tried in table order and the first that matches wins.
inline constexpr std::array kPatterns{
    // clang-format off
    Pattern{{0xBD, 0xF1, 0x8B}, 3, Handler::RedirectIntall},  // JSR $F18B
    Pattern{{0xBD, 0xF1, 0x4C}, 3, Handler::RedirectIntpia},  // JSR $F14C
    Pattern{{0xB7, 0xD0, 0x02}, 3, Handler::StoreAOrD},       // STA $D002
    Pattern{{0xF7, 0xD0, 0x02}, 3, Handler::StoreB},          // STB $D002
    Pattern{{0xFD, 0xD0, 0x02}, 3, Handler::StoreAOrD},       // STD $D002
    Pattern{{0x97, 0x02},       2, Handler::StoreAOrD},       // STA <$02
    Pattern{{0xD7, 0x02},       2, Handler::StoreB},          // STB <$02
    Pattern{{0xDD, 0x02},       2, Handler::StoreAOrD},       // STD <$02
    // clang-format on
};

// The loads the store handlers look for around a store.
inline constexpr BytePair kLoadA9F{0x86, 0x9F};  // LDA #$9F
inline constexpr BytePair kLoadB9F{0xC6, 0x9F};  // LDB #$9F
inline constexpr BytePair kLoadD9F{0xCC, 0x9F};  // LDD #$9Fxx (first two bytes)
inline constexpr BytePair kLoadD41{0xCC, 0x41};  // LDD #$41xx (first two bytes)

// Most bytes start no pattern at all: one look-up rules them out.
inline constexpr std::array<bool, 256> kStartsAPattern = [] {
    std::array<bool, 256> starts{};
    for (const Pattern& pattern : kPatterns)
        starts[pattern.bytes[0]] = true;
    return starts;
}();

}  // namespace romfix
