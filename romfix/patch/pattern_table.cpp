#include "romfix/patch/pattern_table.h"

namespace romfix {

PatternTable buildPatternTable() {
    PatternTable table;
    table.patterns = {
        // clang-format off
        Pattern{{0xBD, 0xF1, 0x8B}, 3, Handler::RedirectIntall},  // JSR $F18B
        Pattern{{0xBD, 0xF1, 0x4C}, 3, Handler::RedirectIntpia},  // JSR $F14C
        Pattern{{0xB7, 0xD0, 0x02}, 3, Handler::StoreAOrD},       // STA $D002
        Pattern{{0xF7, 0xD0, 0x02}, 3, Handler::StoreB},          // STB $D002
        Pattern{{0xFD, 0xD0, 0x02}, 3, Handler::StoreAOrD},       // STD $D002
        Pattern{{0x97, 0x02}, 2, Handler::StoreAOrD},             // STA <$02
        Pattern{{0xD7, 0x02}, 2, Handler::StoreB},                // STB <$02
        Pattern{{0xDD, 0x02}, 2, Handler::StoreAOrD},             // STD <$02
        // clang-format on
    };
    table.loadA9F = {0x86, 0x9F};  // LDA #$9F
    table.loadB9F = {0xC6, 0x9F};  // LDB #$9F
    table.loadD9F = {0xCC, 0x9F};  // LDD #$9Fxx
    table.loadD41 = {0xCC, 0x41};  // LDD #$41xx
    return table;
}

}  // namespace romfix
