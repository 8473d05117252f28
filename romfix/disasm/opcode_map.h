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
    // The register the address is worked out from: X, Y, U or S as `reg`,
    // PC for n,PCR, None for [n] and undefined postbytes.
    CpuRegister base = CpuRegister::None;
    // What ,R+ ,R++ ,-R and ,--R add to the base register: 1, 2, -1, -2; 0
    // for the other forms.
    std::int8_t step = 0;
};

// All 256 postbytes, worked out once.
extern const std::array<Postbyte, 256> kPostbytes;

inline const Postbyte& decodePostbyte(std::uint8_t postbyte) {
    return kPostbytes[postbyte];
}

// The address n,PCR names: its offset (the bytes behind the postbyte, at
// offset) added to the address behind the instruction.
inline std::uint16_t pcrAddress(const Postbyte& post, const std::uint8_t* offset, std::uint16_t next) {
    const auto displacement = post.form == IndexForm::Pcr8
                                  ? static_cast<std::uint16_t>(static_cast<std::int8_t>(offset[0]))
                                  : static_cast<std::uint16_t>((offset[0] << 8) | offset[1]);
    return static_cast<std::uint16_t>(next + displacement);
}

// TFR/EXG register codes (a nibble each); None for a code the 6809 does not
// define.
// clang-format off
inline constexpr std::array<CpuRegister, 16> kPairRegisters{
    CpuRegister::D, CpuRegister::X,  CpuRegister::Y,  CpuRegister::U,
    CpuRegister::S, CpuRegister::PC, CpuRegister::None, CpuRegister::None,
    CpuRegister::A, CpuRegister::B,  CpuRegister::CC, CpuRegister::DP,
    CpuRegister::None, CpuRegister::None, CpuRegister::None, CpuRegister::None,
};
// clang-format on

// PSHS/PULS and PSHU/PULU register lists, bit 0 first, as PSHS/PULS name
// them; bit 6 is U there and S in PSHU/PULU. A push stores from bit 7 down,
// a pull loads from bit 0 up.
inline constexpr std::array<CpuRegister, 8> kListRegisters{
    CpuRegister::CC, CpuRegister::A, CpuRegister::B, CpuRegister::DP,
    CpuRegister::X,  CpuRegister::Y, CpuRegister::U, CpuRegister::PC,
};
inline constexpr std::uint8_t kListOtherStack = 0x40;  // U in PSHS/PULS, S in PSHU/PULU
inline constexpr std::uint8_t kListPc = 0x80;

// The register that bit names in the list of the stack on S or on U.
inline CpuRegister listRegister(int bit, bool onS) {
    if (bit == 6)
        return onS ? CpuRegister::U : CpuRegister::S;
    return kListRegisters[static_cast<std::size_t>(bit)];
}

// "A", "DP", "PC" ...; empty for None.
std::string_view registerName(CpuRegister reg);

// 16-bit registers: D, X, Y, U, S, PC; the rest hold 8 bits.
inline bool isWide(CpuRegister reg) {
    return reg == CpuRegister::D || reg >= CpuRegister::X;
}

}  // namespace romfix::disasm
