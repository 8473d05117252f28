#pragma once
// The 6809's opcode maps and its table of indexed postbytes, as the decoder
// reads them.

#include "romfix/disasm/decoder.h"

#include <array>
#include <cstdint>

namespace romfix::disasm {

inline constexpr std::uint8_t kPage2Prefix = 0x10;
inline constexpr std::uint8_t kPage3Prefix = 0x11;

using OpcodeMap = std::array<Opcode, 256>;
extern const OpcodeMap kPage1Opcodes;  // no prefix; 0x10 and 0x11 stay empty
extern const OpcodeMap kPage2Opcodes;  // behind 0x10
extern const OpcodeMap kPage3Opcodes;  // behind 0x11

// The cell of one opcode map: page 1 (no prefix), 2 (prefix 0x10) or 3
// (prefix 0x11). Undefined cells have an empty mnemonic. Inline: the
// decoder looks one up for every instruction.
inline const Opcode& opcodeOnPage(int page, std::uint8_t opcode) {
    return page == 1 ? kPage1Opcodes[opcode] : page == 2 ? kPage2Opcodes[opcode] : kPage3Opcodes[opcode];
}

// The forms of the indexed postbyte.
enum class IndexForm : std::uint8_t {
    Offset5,     // n,R     n from -16 to 15 in the postbyte itself
    NoOffset,    // ,R
    Increment1,  // ,R+
    Increment2,  // ,R++
    Decrement1,  // ,-R
    Decrement2,  // ,--R
    AccumA,      // A,R
    AccumB,      // B,R
    AccumD,      // D,R
    Offset8,     // n,R     one offset byte
    Offset16,    // n,R     two offset bytes
    Pcr8,        // n,PCR   one offset byte
    Pcr16,       // n,PCR   two offset bytes
    Extended,    // [n]     two address bytes, indirect only
    Undefined,   // a postbyte the 6809 leaves undefined
};

struct Postbyte {
    IndexForm form = IndexForm::Undefined;
    bool indirect = false;        // [ ... ]
    char reg = 'X';               // X, Y, U or S (bits 6-5); unused for PCR and [n]
    std::uint8_t extraBytes = 0;  // offset or address bytes behind the postbyte
    std::int8_t offset5 = 0;      // the offset of Offset5
};

// All 256 postbytes, worked out once.
extern const std::array<Postbyte, 256> kPostbytes;

inline const Postbyte& decodePostbyte(std::uint8_t postbyte) {
    return kPostbytes[postbyte];
}

}  // namespace romfix::disasm
