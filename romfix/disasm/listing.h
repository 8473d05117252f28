#pragma once
// A cartridge image as an assembler listing: the header as data, the traced
// code one instruction a line, everything else as FCB lines.
//
//   0000  FCC "g GCE "
//   000E  86 9F           LDA #$9F
//   0010  B7 D0 02        STA $D002  ; DCNTRL
//   0013  FCB $BD,$F1,$8B
//
// Every byte of the image is on exactly one line. A line of code names the
// entries of traced instructions that start inside it ("also entered at
// $0123"); bytes of such an instruction that reach past the line are FCB
// lines marked as its rest. Lines of data hold at most 8 bytes and break
// where a traced instruction or a patch site starts.

#include "romfix/disasm/code_walk.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace romfix::disasm {

// A place to mark: the line holding the byte at offset ends in "; text".
struct SiteMark {
    std::int32_t offset = 0;
    std::string text;
};

// The listing of image, whose header ends at headerEnd, as walked by walk.
// The header is listed field by field (signature, the four bytes behind it,
// bytes 10 to 12, the title entries and the list end) when its title list
// closes exactly at headerEnd, else as FCB lines.
std::vector<std::string> listing(std::span<const std::uint8_t> image, std::int32_t headerEnd,
                                 const CodeWalk& walk, std::span<const SiteMark> sites = {});

}  // namespace romfix::disasm
