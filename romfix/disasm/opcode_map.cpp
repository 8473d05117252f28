/*
 * Holds the tables that turn opcode bytes and indexed postbytes into what the decoder needs:
 * mnemonic, operand mode and how control goes on. Three maps, one for each prefix page, are filled
 * cell by cell by lambdas, and opcodeOnPage() picks the map. Where a cell's mode is Indexed, the
 * byte behind the opcode is looked up in kPostbytes, which postbyteFields() derives from the
 * sixteen rows of kIndexForms. The tables are constant expressions, so they need no set-up call
 * and no order of initialization between source files. Whatever is not defined keeps its default:
 * an empty mnemonic or IndexForm::Undefined.
 */
#include "romfix/disasm/opcode_map.h"

#include <array>

namespace romfix::disasm {

using Map = OpcodeMap;

// Page 1: opcodes without prefix. 0x10 and 0x11 are the prefixes of pages 2
// and 3 and stay empty here.
constexpr Map kPage1Opcodes = [] {
    using enum Mode;
    using enum Flow;
    // The empty braces give unlisted cells their default, which is how an undefined opcode is
    // recognized. Leaving a cell out is therefore a statement about the processor, not a gap to
    // fill.
    Map t{};
    // clang-format off
    t[0x00] = {"NEG",   Direct,       Next};
    // The low digit selects the operation and the high digit the operand: 0x03, 0x43, 0x53, 0x63
    // and 0x73 are COM on a direct cell, A, B, an indexed cell and an extended cell. The same low
    // digits 1, 2, 5 and B stay empty in these five rows.
    t[0x03] = {"COM",   Direct,       Next};
    t[0x04] = {"LSR",   Direct,       Next};
    t[0x06] = {"ROR",   Direct,       Next};
    t[0x07] = {"ASR",   Direct,       Next};
    t[0x08] = {"ASL",   Direct,       Next};
    t[0x09] = {"ROL",   Direct,       Next};
    t[0x0A] = {"DEC",   Direct,       Next};
    t[0x0C] = {"INC",   Direct,       Next};
    t[0x0D] = {"TST",   Direct,       Next};
    // A direct operand is just the low byte of the address; DP supplies the high one. The
    // destination is thus known only where DP is.
    t[0x0E] = {"JMP",   Direct,       Jump};
    t[0x0F] = {"CLR",   Direct,       Next};

    t[0x12] = {"NOP",   Inherent,     Next};
    t[0x13] = {"SYNC",  Inherent,     Next};
    // LBRA and LBSR need no prefix, unlike the conditional long branches on page 2, so they take 3
    // bytes and not 4.
    t[0x16] = {"LBRA",  Relative16,   Jump};
    t[0x17] = {"LBSR",  Relative16,   Call};
    t[0x19] = {"DAA",   Inherent,     Next};
    t[0x1A] = {"ORCC",  Immediate8,   Next};
    t[0x1C] = {"ANDCC", Immediate8,   Next};
    t[0x1D] = {"SEX",   Inherent,     Next};
    // One postbyte names both registers, four bits each. Either may be PC, which changes where
    // control goes; the cell cannot show that, as it depends on the operand.
    t[0x1E] = {"EXG",   RegisterPair, Next};
    t[0x1F] = {"TFR",   RegisterPair, Next};

    t[0x20] = {"BRA",   Relative8,    Jump};
    // Branch never: it goes on to the next instruction whatever the flags are, hence Next. It
    // still has an offset byte that counts towards its length.
    t[0x21] = {"BRN",   Relative8,    Next};
    // Branch means that both ways are possible, the target and the instruction behind.
    // Neighbouring opcodes test opposite conditions, as 0x26 BNE and 0x27 BEQ do.
    t[0x22] = {"BHI",   Relative8,    Branch};
    t[0x23] = {"BLS",   Relative8,    Branch};
    t[0x24] = {"BCC",   Relative8,    Branch};
    t[0x25] = {"BCS",   Relative8,    Branch};
    t[0x26] = {"BNE",   Relative8,    Branch};
    t[0x27] = {"BEQ",   Relative8,    Branch};
    t[0x28] = {"BVC",   Relative8,    Branch};
    t[0x29] = {"BVS",   Relative8,    Branch};
    t[0x2A] = {"BPL",   Relative8,    Branch};
    t[0x2B] = {"BMI",   Relative8,    Branch};
    t[0x2C] = {"BGE",   Relative8,    Branch};
    t[0x2D] = {"BLT",   Relative8,    Branch};
    t[0x2E] = {"BGT",   Relative8,    Branch};
    t[0x2F] = {"BLE",   Relative8,    Branch};

    // LEA puts the computed address itself into the register and loads nothing from it, unless the
    // postbyte is indirect.
    t[0x30] = {"LEAX",  Indexed,      Next};
    t[0x31] = {"LEAY",  Indexed,      Next};
    t[0x32] = {"LEAS",  Indexed,      Next};
    t[0x33] = {"LEAU",  Indexed,      Next};
    // The postbyte is a list with one bit for each register. The S and U forms have separate modes
    // because bit 6 means the other stack pointer: U for PSHS and PULS, S for PSHU and PULU.
    t[0x34] = {"PSHS",  RegistersS,   Next};
    // Next describes the opcode alone. With bit 7 set in the list, PC is pulled too and the
    // instruction acts as a return, which only the operand tells.
    t[0x35] = {"PULS",  RegistersS,   Next};
    t[0x36] = {"PSHU",  RegistersU,   Next};
    t[0x37] = {"PULU",  RegistersU,   Next};
    // The destination lies on the stack and not in the instruction; KnownValues keeps the top word
    // of S as StackTop for this case.
    t[0x39] = {"RTS",   Inherent,     Return};
    t[0x3A] = {"ABX",   Inherent,     Next};
    t[0x3B] = {"RTI",   Inherent,     Return};
    // ANDs its operand into the condition codes and waits for an interrupt; execution goes on
    // behind it once the handler returns, hence Next.
    t[0x3C] = {"CWAI",  Immediate8,   Next};
    t[0x3D] = {"MUL",   Inherent,     Next};
    // Control leaves through an interrupt vector, so the cell names no destination. End is one of
    // the three flows that QuickInstruction::endsPath() counts as ending a path.
    t[0x3F] = {"SWI",   Inherent,     End};

    // The 0x4x row works on A and the 0x5x row on B, with no operand bytes. Digit E stays empty in
    // both, since JMP has no register form.
    t[0x40] = {"NEGA",  Inherent,     Next};
    t[0x43] = {"COMA",  Inherent,     Next};
    t[0x44] = {"LSRA",  Inherent,     Next};
    t[0x46] = {"RORA",  Inherent,     Next};
    t[0x47] = {"ASRA",  Inherent,     Next};
    t[0x48] = {"ASLA",  Inherent,     Next};
    t[0x49] = {"ROLA",  Inherent,     Next};
    t[0x4A] = {"DECA",  Inherent,     Next};
    t[0x4C] = {"INCA",  Inherent,     Next};
    t[0x4D] = {"TSTA",  Inherent,     Next};
    t[0x4F] = {"CLRA",  Inherent,     Next};

    t[0x50] = {"NEGB",  Inherent,     Next};
    t[0x53] = {"COMB",  Inherent,     Next};
    t[0x54] = {"LSRB",  Inherent,     Next};
    t[0x56] = {"RORB",  Inherent,     Next};
    t[0x57] = {"ASRB",  Inherent,     Next};
    t[0x58] = {"ASLB",  Inherent,     Next};
    t[0x59] = {"ROLB",  Inherent,     Next};
    t[0x5A] = {"DECB",  Inherent,     Next};
    t[0x5C] = {"INCB",  Inherent,     Next};
    t[0x5D] = {"TSTB",  Inherent,     Next};
    t[0x5F] = {"CLRB",  Inherent,     Next};

    // The length of these is not fixed by the opcode: the postbyte adds zero, one or two more
    // bytes, as kPostbytes records.
    t[0x60] = {"NEG",   Indexed,      Next};
    t[0x63] = {"COM",   Indexed,      Next};
    t[0x64] = {"LSR",   Indexed,      Next};
    t[0x66] = {"ROR",   Indexed,      Next};
    t[0x67] = {"ASR",   Indexed,      Next};
    t[0x68] = {"ASL",   Indexed,      Next};
    t[0x69] = {"ROL",   Indexed,      Next};
    t[0x6A] = {"DEC",   Indexed,      Next};
    t[0x6C] = {"INC",   Indexed,      Next};
    t[0x6D] = {"TST",   Indexed,      Next};
    // The destination depends on a register unless the postbyte is PCR or [n], so following it
    // takes known register values. Effects has fields for a fixed target, a table of words and a
    // RAM cell.
    t[0x6E] = {"JMP",   Indexed,      Jump};
    t[0x6F] = {"CLR",   Indexed,      Next};

    t[0x70] = {"NEG",   Extended,     Next};
    t[0x73] = {"COM",   Extended,     Next};
    t[0x74] = {"LSR",   Extended,     Next};
    t[0x76] = {"ROR",   Extended,     Next};
    t[0x77] = {"ASR",   Extended,     Next};
    t[0x78] = {"ASL",   Extended,     Next};
    t[0x79] = {"ROL",   Extended,     Next};
    t[0x7A] = {"DEC",   Extended,     Next};
    t[0x7C] = {"INC",   Extended,     Next};
    t[0x7D] = {"TST",   Extended,     Next};
    t[0x7E] = {"JMP",   Extended,     Jump};
    t[0x7F] = {"CLR",   Extended,     Next};

    // From here to 0xBF the rows 8, 9, A and B repeat the same operations with immediate, direct,
    // indexed and extended operands. 0x87 and 0x8F stay empty, because a store has no immediate
    // form.
    t[0x80] = {"SUBA",  Immediate8,   Next};
    t[0x81] = {"CMPA",  Immediate8,   Next};
    t[0x82] = {"SBCA",  Immediate8,   Next};
    // The immediate is as wide as the register: two bytes for D and X, one for A. A wrong mode
    // would give a wrong length, and whatever is decoded behind it would start at the wrong byte.
    t[0x83] = {"SUBD",  Immediate16,  Next};
    t[0x84] = {"ANDA",  Immediate8,   Next};
    t[0x85] = {"BITA",  Immediate8,   Next};
    t[0x86] = {"LDA",   Immediate8,   Next};
    t[0x88] = {"EORA",  Immediate8,   Next};
    t[0x89] = {"ADCA",  Immediate8,   Next};
    t[0x8A] = {"ORA",   Immediate8,   Next};
    t[0x8B] = {"ADDA",  Immediate8,   Next};
    t[0x8C] = {"CMPX",  Immediate16,  Next};
    // This column holds JSR in the three rows below; an immediate operand makes no sense for a
    // call, and the cell holds the relative BSR instead.
    t[0x8D] = {"BSR",   Relative8,    Call};
    t[0x8E] = {"LDX",   Immediate16,  Next};

    t[0x90] = {"SUBA",  Direct,       Next};
    t[0x91] = {"CMPA",  Direct,       Next};
    t[0x92] = {"SBCA",  Direct,       Next};
    t[0x93] = {"SUBD",  Direct,       Next};
    t[0x94] = {"ANDA",  Direct,       Next};
    t[0x95] = {"BITA",  Direct,       Next};
    t[0x96] = {"LDA",   Direct,       Next};
    t[0x97] = {"STA",   Direct,       Next};
    t[0x98] = {"EORA",  Direct,       Next};
    t[0x99] = {"ADCA",  Direct,       Next};
    t[0x9A] = {"ORA",   Direct,       Next};
    t[0x9B] = {"ADDA",  Direct,       Next};
    t[0x9C] = {"CMPX",  Direct,       Next};
    t[0x9D] = {"JSR",   Direct,       Call};
    t[0x9E] = {"LDX",   Direct,       Next};
    t[0x9F] = {"STX",   Direct,       Next};

    t[0xA0] = {"SUBA",  Indexed,      Next};
    t[0xA1] = {"CMPA",  Indexed,      Next};
    t[0xA2] = {"SBCA",  Indexed,      Next};
    t[0xA3] = {"SUBD",  Indexed,      Next};
    t[0xA4] = {"ANDA",  Indexed,      Next};
    t[0xA5] = {"BITA",  Indexed,      Next};
    t[0xA6] = {"LDA",   Indexed,      Next};
    t[0xA7] = {"STA",   Indexed,      Next};
    t[0xA8] = {"EORA",  Indexed,      Next};
    t[0xA9] = {"ADCA",  Indexed,      Next};
    t[0xAA] = {"ORA",   Indexed,      Next};
    t[0xAB] = {"ADDA",  Indexed,      Next};
    t[0xAC] = {"CMPX",  Indexed,      Next};
    // A Call does not end the path, even where the indexed target cannot be worked out: the code
    // behind it is still expected to run on return.
    t[0xAD] = {"JSR",   Indexed,      Call};
    t[0xAE] = {"LDX",   Indexed,      Next};
    t[0xAF] = {"STX",   Indexed,      Next};

    t[0xB0] = {"SUBA",  Extended,     Next};
    t[0xB1] = {"CMPA",  Extended,     Next};
    t[0xB2] = {"SBCA",  Extended,     Next};
    t[0xB3] = {"SUBD",  Extended,     Next};
    t[0xB4] = {"ANDA",  Extended,     Next};
    t[0xB5] = {"BITA",  Extended,     Next};
    t[0xB6] = {"LDA",   Extended,     Next};
    t[0xB7] = {"STA",   Extended,     Next};
    t[0xB8] = {"EORA",  Extended,     Next};
    t[0xB9] = {"ADCA",  Extended,     Next};
    t[0xBA] = {"ORA",   Extended,     Next};
    t[0xBB] = {"ADDA",  Extended,     Next};
    t[0xBC] = {"CMPX",  Extended,     Next};
    t[0xBD] = {"JSR",   Extended,     Call};
    t[0xBE] = {"LDX",   Extended,     Next};
    t[0xBF] = {"STX",   Extended,     Next};

    // The upper quarter mirrors 0x80 to 0xBF with B in place of A, but not throughout: digit 3 is
    // ADDD and not SUBD, C is LDD and not CMPX, D is STD and not a call, and E and F are LDU and
    // STU.
    t[0xC0] = {"SUBB",  Immediate8,   Next};
    t[0xC1] = {"CMPB",  Immediate8,   Next};
    t[0xC2] = {"SBCB",  Immediate8,   Next};
    t[0xC3] = {"ADDD",  Immediate16,  Next};
    t[0xC4] = {"ANDB",  Immediate8,   Next};
    t[0xC5] = {"BITB",  Immediate8,   Next};
    t[0xC6] = {"LDB",   Immediate8,   Next};
    t[0xC8] = {"EORB",  Immediate8,   Next};
    t[0xC9] = {"ADCB",  Immediate8,   Next};
    t[0xCA] = {"ORB",   Immediate8,   Next};
    t[0xCB] = {"ADDB",  Immediate8,   Next};
    t[0xCC] = {"LDD",   Immediate16,  Next};
    t[0xCE] = {"LDU",   Immediate16,  Next};

    t[0xD0] = {"SUBB",  Direct,       Next};
    t[0xD1] = {"CMPB",  Direct,       Next};
    t[0xD2] = {"SBCB",  Direct,       Next};
    t[0xD3] = {"ADDD",  Direct,       Next};
    t[0xD4] = {"ANDB",  Direct,       Next};
    t[0xD5] = {"BITB",  Direct,       Next};
    t[0xD6] = {"LDB",   Direct,       Next};
    t[0xD7] = {"STB",   Direct,       Next};
    t[0xD8] = {"EORB",  Direct,       Next};
    t[0xD9] = {"ADCB",  Direct,       Next};
    t[0xDA] = {"ORB",   Direct,       Next};
    t[0xDB] = {"ADDB",  Direct,       Next};
    t[0xDC] = {"LDD",   Direct,       Next};
    t[0xDD] = {"STD",   Direct,       Next};
    t[0xDE] = {"LDU",   Direct,       Next};
    t[0xDF] = {"STU",   Direct,       Next};

    t[0xE0] = {"SUBB",  Indexed,      Next};
    t[0xE1] = {"CMPB",  Indexed,      Next};
    t[0xE2] = {"SBCB",  Indexed,      Next};
    t[0xE3] = {"ADDD",  Indexed,      Next};
    t[0xE4] = {"ANDB",  Indexed,      Next};
    t[0xE5] = {"BITB",  Indexed,      Next};
    t[0xE6] = {"LDB",   Indexed,      Next};
    t[0xE7] = {"STB",   Indexed,      Next};
    t[0xE8] = {"EORB",  Indexed,      Next};
    t[0xE9] = {"ADCB",  Indexed,      Next};
    t[0xEA] = {"ORB",   Indexed,      Next};
    t[0xEB] = {"ADDB",  Indexed,      Next};
    t[0xEC] = {"LDD",   Indexed,      Next};
    t[0xED] = {"STD",   Indexed,      Next};
    t[0xEE] = {"LDU",   Indexed,      Next};
    t[0xEF] = {"STU",   Indexed,      Next};

    t[0xF0] = {"SUBB",  Extended,     Next};
    t[0xF1] = {"CMPB",  Extended,     Next};
    t[0xF2] = {"SBCB",  Extended,     Next};
    t[0xF3] = {"ADDD",  Extended,     Next};
    t[0xF4] = {"ANDB",  Extended,     Next};
    t[0xF5] = {"BITB",  Extended,     Next};
    t[0xF6] = {"LDB",   Extended,     Next};
    t[0xF7] = {"STB",   Extended,     Next};
    t[0xF8] = {"EORB",  Extended,     Next};
    t[0xF9] = {"ADCB",  Extended,     Next};
    t[0xFA] = {"ORB",   Extended,     Next};
    t[0xFB] = {"ADDB",  Extended,     Next};
    t[0xFC] = {"LDD",   Extended,     Next};
    t[0xFD] = {"STD",   Extended,     Next};
    t[0xFE] = {"LDU",   Extended,     Next};
    t[0xFF] = {"STU",   Extended,     Next};
    // clang-format on
    return t;
}();

// Page 2: behind the prefix 0x10.
constexpr Map kPage2Opcodes = [] {
    using enum Mode;
    using enum Flow;
    // Cells mostly sit where page 1 has the related operation on another register: 0x8E is LDX
    // there and LDY here, 0x83 is SUBD there and CMPD here. Cells left empty do not fall back to
    // page 1.
    Map t{};
    // clang-format off
    t[0x21] = {"LBRN",  Relative16,   Next};
    // Same opcode and condition as the short branch on page 1, with a two-byte offset: 0x26 is
    // BNE, 0x10 0x26 is LBNE. 0x20 stays empty, as LBRA is 0x16 on page 1.
    t[0x22] = {"LBHI",  Relative16,   Branch};
    t[0x23] = {"LBLS",  Relative16,   Branch};
    t[0x24] = {"LBCC",  Relative16,   Branch};
    t[0x25] = {"LBCS",  Relative16,   Branch};
    t[0x26] = {"LBNE",  Relative16,   Branch};
    t[0x27] = {"LBEQ",  Relative16,   Branch};
    t[0x28] = {"LBVC",  Relative16,   Branch};
    t[0x29] = {"LBVS",  Relative16,   Branch};
    t[0x2A] = {"LBPL",  Relative16,   Branch};
    t[0x2B] = {"LBMI",  Relative16,   Branch};
    t[0x2C] = {"LBGE",  Relative16,   Branch};
    t[0x2D] = {"LBLT",  Relative16,   Branch};
    t[0x2E] = {"LBGT",  Relative16,   Branch};
    t[0x2F] = {"LBLE",  Relative16,   Branch};

    t[0x3F] = {"SWI2",  Inherent,     End};

    t[0x83] = {"CMPD",  Immediate16,  Next};
    t[0x8C] = {"CMPY",  Immediate16,  Next};
    t[0x8E] = {"LDY",   Immediate16,  Next};

    t[0x93] = {"CMPD",  Direct,       Next};
    t[0x9C] = {"CMPY",  Direct,       Next};
    t[0x9E] = {"LDY",   Direct,       Next};
    t[0x9F] = {"STY",   Direct,       Next};

    t[0xA3] = {"CMPD",  Indexed,      Next};
    t[0xAC] = {"CMPY",  Indexed,      Next};
    // The indexed cells of pages 2 and 3 can give the longest instructions: prefix, opcode,
    // postbyte and two offset bytes make 5, as in LDY nn,X.
    t[0xAE] = {"LDY",   Indexed,      Next};
    t[0xAF] = {"STY",   Indexed,      Next};

    t[0xB3] = {"CMPD",  Extended,     Next};
    t[0xBC] = {"CMPY",  Extended,     Next};
    t[0xBE] = {"LDY",   Extended,     Next};
    t[0xBF] = {"STY",   Extended,     Next};

    // LDS and STS take the places of LDU and STU on page 1. LDS moves the stack, so a word known
    // to be on top of it need not be there afterwards.
    t[0xCE] = {"LDS",   Immediate16,  Next};

    t[0xDE] = {"LDS",   Direct,       Next};
    t[0xDF] = {"STS",   Direct,       Next};

    t[0xEE] = {"LDS",   Indexed,      Next};
    t[0xEF] = {"STS",   Indexed,      Next};

    t[0xFE] = {"LDS",   Extended,     Next};
    t[0xFF] = {"STS",   Extended,     Next};
    // clang-format on
    return t;
}();

// Page 3: behind the prefix 0x11.
constexpr Map kPage3Opcodes = [] {
    using enum Mode;
    using enum Flow;
    // Apart from SWI3 this page has just the comparisons of U and S, in the cells that page 2 uses
    // for D and Y.
    Map t{};
    // clang-format off
    t[0x3F] = {"SWI3",  Inherent,     End};

    t[0x83] = {"CMPU",  Immediate16,  Next};
    t[0x8C] = {"CMPS",  Immediate16,  Next};

    t[0x93] = {"CMPU",  Direct,       Next};
    t[0x9C] = {"CMPS",  Direct,       Next};

    t[0xA3] = {"CMPU",  Indexed,      Next};
    t[0xAC] = {"CMPS",  Indexed,      Next};

    t[0xB3] = {"CMPU",  Extended,     Next};
    t[0xBC] = {"CMPS",  Extended,     Next};
    // clang-format on
    return t;
}();

namespace {

// The indexed postbyte 1RRIxxxx by its low five bits (I: indirect); a
// postbyte 0RRnnnnn holds a 5-bit offset instead. `extra` counts the bytes
// behind the postbyte.
struct IndexRow {
    IndexForm form;
    std::uint8_t extra;
    bool direct;    // defined with I = 0
    bool indirect;  // defined with I = 1
};

// The row number is the postbyte's low digit, so rows cannot be reordered or dropped; the
// undefined ones hold their places.
constexpr std::array<IndexRow, 16> kIndexForms{{
    /* x0 */ {IndexForm::Increment1, 0, true, false},  // ,R+
    /* x1 */ {IndexForm::Increment2, 0, true, true},   // ,R++     [,R++]
    /* x2 */ {IndexForm::Decrement1, 0, true, false},  // ,-R
    /* x3 */ {IndexForm::Decrement2, 0, true, true},   // ,--R     [,--R]
    /* x4 */ {IndexForm::NoOffset, 0, true, true},     // ,R       [,R]
    /* x5 */ {IndexForm::AccumB, 0, true, true},       // B,R      [B,R]
    /* x6 */ {IndexForm::AccumA, 0, true, true},       // A,R      [A,R]
    /* x7 */ {IndexForm::Undefined, 0, false, false},
    /* x8 */ {IndexForm::Offset8, 1, true, true},   // n,R      [n,R]
    /* x9 */ {IndexForm::Offset16, 2, true, true},  // nn,R     [nn,R]
    /* xA */ {IndexForm::Undefined, 0, false, false},
    /* xB */ {IndexForm::AccumD, 0, true, true},  // D,R      [D,R]
    /* xC */ {IndexForm::Pcr8, 1, true, true},    // n,PCR    [n,PCR]
    /* xD */ {IndexForm::Pcr16, 2, true, true},   // nn,PCR   [nn,PCR]
    /* xE */ {IndexForm::Undefined, 0, false, false},
    /* xF */ {IndexForm::Extended, 2, false, true},  // [nn], only as 0x9F
}};

// Indexed by bits 6-5 of the postbyte, so the order is fixed by the encoding.
constexpr std::array<char, 4> kIndexRegisters{'X', 'Y', 'U', 'S'};
// 0xBF, 0xDF and 0xFF share its low five bits and so reach the same row; comparing with the full
// byte sorts them out.
constexpr std::uint8_t kExtendedIndirect = 0x9F;

// Splits one postbyte into its fields. 0xD8 is 1101 1000: bits 6-5 are 10 for U, bit 4 makes it
// indirect, and row 8 gives an offset of one byte, so it is [n,U]. 0x84 gives X, direct, row 4:
// ,X.
constexpr Postbyte postbyteFields(std::uint8_t postbyte) {
    Postbyte result;
    result.reg = kIndexRegisters[(postbyte >> 5) & 0x03];
    // With bit 7 clear, bit 4 is the sign of the offset and not the indirect flag, so this form is
    // never indirect. 0x5F gives U and 15 - 16 = -1, that is -1,U; 0x0F gives 15,X.
    if ((postbyte & 0x80) == 0) {
        result.form = IndexForm::Offset5;
        // Bits 4-0 as a signed number: 0x10 and above are negative.
        result.offset5 = static_cast<std::int8_t>((postbyte & 0x0F) - (postbyte & 0x10));
        return result;
    }
    const IndexRow& row = kIndexForms[postbyte & 0x0F];
    const bool indirect = (postbyte & 0x10) != 0;
    const bool defined = indirect ? row.indirect : row.direct;
    // Leaves form at Undefined and extraBytes at 0. 0x90 would be [,X+], which row 0 rules out;
    // 0x8F fails because row F has no direct form; 0xBF passes the row but is not 0x9F.
    if (!defined || (row.form == IndexForm::Extended && postbyte != kExtendedIndirect))
        return result;
    result.form = row.form;
    result.indirect = indirect;
    result.extraBytes = row.extra;
    return result;
}

}  // namespace

// All 256 worked out once: the decoder and the walk read one for every
// indexed instruction.
constexpr std::array<Postbyte, 256> kPostbytes = [] {
    std::array<Postbyte, 256> table{};
    // The counter is wider than the byte it stands for: a std::uint8_t would wrap from 255 to 0
    // and the loop would not end.
    for (unsigned b = 0; b < table.size(); ++b)
        table[b] = postbyteFields(static_cast<std::uint8_t>(b));
    return table;
}();

}  // namespace romfix::disasm
