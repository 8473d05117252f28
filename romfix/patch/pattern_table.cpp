#include "romfix/patch/patch_engine.h"

namespace romfix {

PatternTable buildPatternTable() {
    PatternTable table;
    table.patterns = {
        // clang-format off
        Pattern{"JSR $F18B", {0xBD, 0xF1, 0x8B}, 3, Handler::RedirectIntall},
        Pattern{"JSR $F14C", {0xBD, 0xF1, 0x4C}, 3, Handler::RedirectIntpia},
        Pattern{"STA $D002", {0xB7, 0xD0, 0x02}, 3, Handler::StoreAOrD},
        Pattern{"STB $D002", {0xF7, 0xD0, 0x02}, 3, Handler::StoreB},
        Pattern{"STD $D002", {0xFD, 0xD0, 0x02}, 3, Handler::StoreAOrD},
        Pattern{"STA <$02",  {0x97, 0x02},       2, Handler::StoreAOrD},
        Pattern{"STB <$02",  {0xD7, 0x02},       2, Handler::StoreB},
        Pattern{"STD <$02",  {0xDD, 0x02},       2, Handler::StoreAOrD},
        // clang-format on
    };
    table.loadA9F = {"LDA #$9F", 0x86, 0x9F};
    table.loadB9F = {"LDB #$9F", 0xC6, 0x9F};
    table.loadD9F = {"LDD #$9Fxx", 0xCC, 0x9F};
    table.loadD41 = {"LDD #$41xx", 0xCC, 0x41};
    return table;
}

}  // namespace romfix
