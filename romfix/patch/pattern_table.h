#pragma once
// The byte patterns the patch engine looks for, in the order it tries them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Built once and kept unchanged; patterns are tried in table order and the
// first that matches wins.
class PatternTable {
public:
    std::vector<Pattern> patterns;
    BytePair loadA9F;  // LDA #$9F
    BytePair loadB9F;  // LDB #$9F
    BytePair loadD9F;  // LDD #$9Fxx (first two bytes)
    BytePair loadD41;  // LDD #$41xx (first two bytes)
};

// The table is fixed; the window builds it once and keeps it.
PatternTable buildPatternTable();

}  // namespace romfix
