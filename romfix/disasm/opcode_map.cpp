/*
 * Describes the 6809 instruction set as constant lookup tables: one table of opcode cells for each
 * opcode page, one of decoded indexed postbytes, and the register names. A reader takes the cell
 * at the opcode byte, or on the page a prefix selects at the byte behind it. The cell's mode then
 * says how to read the operand, its flow where control goes, and its effect and register what
 * happens to the tracked values. For an indexed operand the postbyte selects a second entry, which
 * gives the form, the base register and the count of further bytes. The tables are built by
 * constant expressions and are not changed afterwards, so they hold no running state.
 */
#include "romfix/disasm/opcode_map.h"

#include <array>

namespace romfix::disasm {

using Map = OpcodeMap;

// Each cell: mnemonic, how the operand is read, what it does to the flow of
// control, what it does to the registers, and the register it does it to.

// Page 1: opcodes without prefix. 0x10 and 0x11 are the prefixes of pages 2
// and 3 and stay empty here.
constexpr Map kPage1Opcodes = [] {
    using enum Mode;
    using enum Flow;
    using enum Effect;
    using enum CpuRegister;
    // The braces give all cells their default value first, so an opcode not assigned below, such
    // as 0x01 or 0x87, still has a defined, empty cell. The index is the opcode byte itself.
    Map t{};
    // clang-format off
    t[0x00] = {"NEG",   Direct,       Next,    Keeps,        None};
    // Read-modify-write instructions on memory put their result back in memory and touch only the
    // condition codes besides. No tracked register changes, hence Keeps, while the same operations
    // on A and B further down name the register they change.
    t[0x03] = {"COM",   Direct,       Next,    Keeps,        None};
    t[0x04] = {"LSR",   Direct,       Next,    Keeps,        None};
    t[0x06] = {"ROR",   Direct,       Next,    Keeps,        None};
    t[0x07] = {"ASR",   Direct,       Next,    Keeps,        None};
    t[0x08] = {"ASL",   Direct,       Next,    Keeps,        None};
    t[0x09] = {"ROL",   Direct,       Next,    Keeps,        None};
    t[0x0A] = {"DEC",   Direct,       Next,    Keeps,        None};
    t[0x0C] = {"INC",   Direct,       Next,    Keeps,        None};
    t[0x0D] = {"TST",   Direct,       Next,    Keeps,        None};
    // The operand's address is itself the destination, so JumpThrough has it worked out from what
    // is known. In direct mode the address is DP as the high byte and the operand as the low one:
    // with DP $C8, 0E 10 jumps to $C810, and without a known DP the target is not known.
    t[0x0E] = {"JMP",   Direct,       Jump,    JumpThrough,  None};
    t[0x0F] = {"CLR",   Direct,       Next,    Keeps,        None};

    t[0x12] = {"NOP",   Inherent,     Next,    Keeps,        None};
    // SYNC waits for an interrupt and then goes on with the instruction behind it, so the path
    // continues.
    t[0x13] = {"SYNC",  Inherent,     Next,    Keeps,        None};
    // A relative target follows from the instruction's own address and offset and needs no
    // register value. The effect is therefore Keeps and not JumpThrough, here and for the other
    // relative branches and calls.
    t[0x16] = {"LBRA",  Relative16,   Jump,    Keeps,        None};
    t[0x17] = {"LBSR",  Relative16,   Call,    Keeps,        None};
    t[0x19] = {"DAA",   Inherent,     Next,    Changes,      A};
    // ORCC and ANDCC change only the condition codes, which are not among the tracked registers.
    t[0x1A] = {"ORCC",  Immediate8,   Next,    Keeps,        None};
    t[0x1C] = {"ANDCC", Immediate8,   Next,    Keeps,        None};
    // Copies the sign of B into all of A and leaves B alone, so A is the register named: B = $80
    // gives A = $FF, B = $7F gives A = 0.
    t[0x1D] = {"SEX",   Inherent,     Next,    SignExtend,   A};
    // EXG and TFR name their two registers in the byte behind the opcode. The cell cannot know
    // them and holds None, so the operand has to be read to see what changes.
    t[0x1E] = {"EXG",   RegisterPair, Next,    Exchange,     None};
    t[0x1F] = {"TFR",   RegisterPair, Next,    Transfer,     None};

    t[0x20] = {"BRA",   Relative8,    Jump,    Keeps,        None};
    // BRN is never taken. Its flow is Next so that its offset, which is read only to get the
    // length right, does not open a path to a place the program never goes to.
    t[0x21] = {"BRN",   Relative8,    Next,    Keeps,        None};
    // Branch means both ways stay open, the target and the instruction behind. The condition is
    // not recorded beyond the mnemonic.
    t[0x22] = {"BHI",   Relative8,    Branch,  Keeps,        None};
    t[0x23] = {"BLS",   Relative8,    Branch,  Keeps,        None};
    t[0x24] = {"BCC",   Relative8,    Branch,  Keeps,        None};
    t[0x25] = {"BCS",   Relative8,    Branch,  Keeps,        None};
    t[0x26] = {"BNE",   Relative8,    Branch,  Keeps,        None};
    t[0x27] = {"BEQ",   Relative8,    Branch,  Keeps,        None};
    t[0x28] = {"BVC",   Relative8,    Branch,  Keeps,        None};
    t[0x29] = {"BVS",   Relative8,    Branch,  Keeps,        None};
    t[0x2A] = {"BPL",   Relative8,    Branch,  Keeps,        None};
    t[0x2B] = {"BMI",   Relative8,    Branch,  Keeps,        None};
    t[0x2C] = {"BGE",   Relative8,    Branch,  Keeps,        None};
    t[0x2D] = {"BLT",   Relative8,    Branch,  Keeps,        None};
    t[0x2E] = {"BGT",   Relative8,    Branch,  Keeps,        None};
    t[0x2F] = {"BLE",   Relative8,    Branch,  Keeps,        None};

    // LEA takes the computed address as the value and does not read memory there. That sets it
    // apart from LDX with the same operand: with X = $1000, LEAX 4,X gives $1004, whereas LDX 4,X
    // gives the word stored at $1004.
    t[0x30] = {"LEAX",  Indexed,      Next,    LoadAddress,  X};
    t[0x31] = {"LEAY",  Indexed,      Next,    LoadAddress,  Y};
    // LEAS moves the stack pointer without storing anything, as code does to reserve or drop stack
    // bytes.
    t[0x32] = {"LEAS",  Indexed,      Next,    LoadAddress,  S};
    t[0x33] = {"LEAU",  Indexed,      Next,    LoadAddress,  U};
    // The register in a push or pull cell is the stack pointer used. The registers moved are bits
    // of the list in the operand byte.
    t[0x34] = {"PSHS",  RegistersS,   Next,    Push,         S};
    // The flow is Next although a pull can end the path: bit 7 of the list is PC. 35 90 is PULS
    // X,PC ($10 + $80) and returns, while 35 10 pulls X alone and goes on. Code that uses the cell
    // must look at the list as well; the same holds for PULU.
    t[0x35] = {"PULS",  RegistersS,   Next,    Pull,         S};
    t[0x36] = {"PSHU",  RegistersU,   Next,    Push,         U};
    t[0x37] = {"PULU",  RegistersU,   Next,    Pull,         U};
    // The destination is the word on top of the S stack. When that word is known, as after PSHS of
    // a known address, the return can be followed like a jump.
    t[0x39] = {"RTS",   Inherent,     Return,  ToStackTop,   None};
    // B is added to X without a sign: X = $C800 and B = $FF give $C8FF, not $C7FF as the indexed
    // operand B,X would.
    t[0x3A] = {"ABX",   Inherent,     Next,    AddB,         X};
    // RTI restores registers from the stack frame of an interrupt, so nothing known before it can
    // be relied on.
    t[0x3B] = {"RTI",   Inherent,     Return,  ChangesAll,   None};
    t[0x3C] = {"CWAI",  Immediate8,   Next,    Keeps,        None};
    // Multiplies A by B without signs into D, which overwrites both factors. The largest product,
    // $FF times $FF, is $FE01 and still fits in 16 bits.
    t[0x3D] = {"MUL",   Inherent,     Next,    Multiply,     D};
    t[0x3F] = {"SWI",   Inherent,     End,     ChangesAll,   None};

    // Changes stands for a result that is not worked out: what was known of the register no longer
    // holds afterwards.
    t[0x40] = {"NEGA",  Inherent,     Next,    Changes,      A};
    t[0x43] = {"COMA",  Inherent,     Next,    Changes,      A};
    t[0x44] = {"LSRA",  Inherent,     Next,    Changes,      A};
    t[0x46] = {"RORA",  Inherent,     Next,    Changes,      A};
    t[0x47] = {"ASRA",  Inherent,     Next,    Changes,      A};
    // Doubling has an effect of its own because it turns an index into a byte offset for a table
    // of words: entry 3 lies at offset 6. Plain Changes would lose the link to the index.
    t[0x48] = {"ASLA",  Inherent,     Next,    ShiftLeft,    A};
    t[0x49] = {"ROLA",  Inherent,     Next,    Changes,      A};
    t[0x4A] = {"DECA",  Inherent,     Next,    Changes,      A};
    t[0x4C] = {"INCA",  Inherent,     Next,    Changes,      A};
    t[0x4D] = {"TSTA",  Inherent,     Next,    Keeps,        None};
    t[0x4F] = {"CLRA",  Inherent,     Next,    Clear,        A};

    t[0x50] = {"NEGB",  Inherent,     Next,    Changes,      B};
    t[0x53] = {"COMB",  Inherent,     Next,    Changes,      B};
    t[0x54] = {"LSRB",  Inherent,     Next,    Changes,      B};
    t[0x56] = {"RORB",  Inherent,     Next,    Changes,      B};
    t[0x57] = {"ASRB",  Inherent,     Next,    Changes,      B};
    t[0x58] = {"ASLB",  Inherent,     Next,    ShiftLeft,    B};
    t[0x59] = {"ROLB",  Inherent,     Next,    Changes,      B};
    t[0x5A] = {"DECB",  Inherent,     Next,    Changes,      B};
    // INCB has its own effect where INCA has Changes, as only B of the two accumulators can be
    // held as an index not known plus a constant.
    t[0x5C] = {"INCB",  Inherent,     Next,    Increment,    B};
    t[0x5D] = {"TSTB",  Inherent,     Next,    Keeps,        None};
    // CLR of an accumulator leaves a value that is certain whatever was there before, unlike the
    // other one-register operations around it.
    t[0x5F] = {"CLRB",  Inherent,     Next,    Clear,        B};

    t[0x60] = {"NEG",   Indexed,      Next,    Keeps,        None};
    t[0x63] = {"COM",   Indexed,      Next,    Keeps,        None};
    t[0x64] = {"LSR",   Indexed,      Next,    Keeps,        None};
    t[0x66] = {"ROR",   Indexed,      Next,    Keeps,        None};
    t[0x67] = {"ASR",   Indexed,      Next,    Keeps,        None};
    t[0x68] = {"ASL",   Indexed,      Next,    Keeps,        None};
    t[0x69] = {"ROL",   Indexed,      Next,    Keeps,        None};
    t[0x6A] = {"DEC",   Indexed,      Next,    Keeps,        None};
    t[0x6C] = {"INC",   Indexed,      Next,    Keeps,        None};
    t[0x6D] = {"TST",   Indexed,      Next,    Keeps,        None};
    // With an indexed operand the destination depends on the postbyte: JMP ,X goes to the address
    // in X, JMP [A,X] to the word read from the table entry at X plus A.
    t[0x6E] = {"JMP",   Indexed,      Jump,    JumpThrough,  None};
    t[0x6F] = {"CLR",   Indexed,      Next,    Keeps,        None};

    t[0x70] = {"NEG",   Extended,     Next,    Keeps,        None};
    t[0x73] = {"COM",   Extended,     Next,    Keeps,        None};
    t[0x74] = {"LSR",   Extended,     Next,    Keeps,        None};
    t[0x76] = {"ROR",   Extended,     Next,    Keeps,        None};
    t[0x77] = {"ASR",   Extended,     Next,    Keeps,        None};
    t[0x78] = {"ASL",   Extended,     Next,    Keeps,        None};
    t[0x79] = {"ROL",   Extended,     Next,    Keeps,        None};
    t[0x7A] = {"DEC",   Extended,     Next,    Keeps,        None};
    t[0x7C] = {"INC",   Extended,     Next,    Keeps,        None};
    t[0x7D] = {"TST",   Extended,     Next,    Keeps,        None};
    t[0x7E] = {"JMP",   Extended,     Jump,    JumpThrough,  None};
    t[0x7F] = {"CLR",   Extended,     Next,    Keeps,        None};

    t[0x80] = {"SUBA",  Immediate8,   Next,    Changes,      A};
    // A compare subtracts as SUBA does but drops the difference and sets only flags, so A keeps
    // its value. BITA is to ANDA what CMPA is to SUBA.
    t[0x81] = {"CMPA",  Immediate8,   Next,    Keeps,        None};
    t[0x82] = {"SBCA",  Immediate8,   Next,    Changes,      A};
    // D is A and B together, with A the high byte. A cell naming D therefore touches two tracked
    // registers.
    t[0x83] = {"SUBD",  Immediate16,  Next,    Changes,      D};
    // An AND result can never exceed its mask: after ANDA #$3F, A is at most $3F even when nothing
    // was known of it before. That is why AND has an effect apart from Changes.
    t[0x84] = {"ANDA",  Immediate8,   Next,    Mask,         A};
    t[0x85] = {"BITA",  Immediate8,   Next,    Keeps,        None};
    t[0x86] = {"LDA",   Immediate8,   Next,    Load,         A};
    t[0x88] = {"EORA",  Immediate8,   Next,    Changes,      A};
    t[0x89] = {"ADCA",  Immediate8,   Next,    Changes,      A};
    t[0x8A] = {"ORA",   Immediate8,   Next,    Changes,      A};
    t[0x8B] = {"ADDA",  Immediate8,   Next,    Changes,      A};
    t[0x8C] = {"CMPX",  Immediate16,  Next,    Keeps,        None};
    t[0x8D] = {"BSR",   Relative8,    Call,    Keeps,        None};
    t[0x8E] = {"LDX",   Immediate16,  Next,    Load,         X};

    t[0x90] = {"SUBA",  Direct,       Next,    Changes,      A};
    t[0x91] = {"CMPA",  Direct,       Next,    Keeps,        None};
    t[0x92] = {"SBCA",  Direct,       Next,    Changes,      A};
    t[0x93] = {"SUBD",  Direct,       Next,    Changes,      D};
    t[0x94] = {"ANDA",  Direct,       Next,    Mask,         A};
    t[0x95] = {"BITA",  Direct,       Next,    Keeps,        None};
    t[0x96] = {"LDA",   Direct,       Next,    Load,         A};
    // In a store the register named is the source and keeps its value; what changes is the memory
    // cell.
    t[0x97] = {"STA",   Direct,       Next,    Store,        A};
    t[0x98] = {"EORA",  Direct,       Next,    Changes,      A};
    t[0x99] = {"ADCA",  Direct,       Next,    Changes,      A};
    t[0x9A] = {"ORA",   Direct,       Next,    Changes,      A};
    t[0x9B] = {"ADDA",  Direct,       Next,    Changes,      A};
    t[0x9C] = {"CMPX",  Direct,       Next,    Keeps,        None};
    // JSR needs JumpThrough where BSR has Keeps, because its address may depend on DP or an index
    // register. Call, unlike Jump, also leaves a return address on the stack.
    t[0x9D] = {"JSR",   Direct,       Call,    JumpThrough,  None};
    t[0x9E] = {"LDX",   Direct,       Next,    Load,         X};
    t[0x9F] = {"STX",   Direct,       Next,    Store,        X};

    t[0xA0] = {"SUBA",  Indexed,      Next,    Changes,      A};
    t[0xA1] = {"CMPA",  Indexed,      Next,    Keeps,        None};
    t[0xA2] = {"SBCA",  Indexed,      Next,    Changes,      A};
    t[0xA3] = {"SUBD",  Indexed,      Next,    Changes,      D};
    t[0xA4] = {"ANDA",  Indexed,      Next,    Mask,         A};
    t[0xA5] = {"BITA",  Indexed,      Next,    Keeps,        None};
    t[0xA6] = {"LDA",   Indexed,      Next,    Load,         A};
    t[0xA7] = {"STA",   Indexed,      Next,    Store,        A};
    t[0xA8] = {"EORA",  Indexed,      Next,    Changes,      A};
    t[0xA9] = {"ADCA",  Indexed,      Next,    Changes,      A};
    t[0xAA] = {"ORA",   Indexed,      Next,    Changes,      A};
    t[0xAB] = {"ADDA",  Indexed,      Next,    Changes,      A};
    t[0xAC] = {"CMPX",  Indexed,      Next,    Keeps,        None};
    t[0xAD] = {"JSR",   Indexed,      Call,    JumpThrough,  None};
    // The base register may be the one loaded, as in LDX ,X: the address must be taken from the
    // old X before the new value replaces it.
    t[0xAE] = {"LDX",   Indexed,      Next,    Load,         X};
    t[0xAF] = {"STX",   Indexed,      Next,    Store,        X};

    t[0xB0] = {"SUBA",  Extended,     Next,    Changes,      A};
    t[0xB1] = {"CMPA",  Extended,     Next,    Keeps,        None};
    t[0xB2] = {"SBCA",  Extended,     Next,    Changes,      A};
    t[0xB3] = {"SUBD",  Extended,     Next,    Changes,      D};
    t[0xB4] = {"ANDA",  Extended,     Next,    Mask,         A};
    t[0xB5] = {"BITA",  Extended,     Next,    Keeps,        None};
    t[0xB6] = {"LDA",   Extended,     Next,    Load,         A};
    t[0xB7] = {"STA",   Extended,     Next,    Store,        A};
    t[0xB8] = {"EORA",  Extended,     Next,    Changes,      A};
    t[0xB9] = {"ADCA",  Extended,     Next,    Changes,      A};
    t[0xBA] = {"ORA",   Extended,     Next,    Changes,      A};
    t[0xBB] = {"ADDA",  Extended,     Next,    Changes,      A};
    t[0xBC] = {"CMPX",  Extended,     Next,    Keeps,        None};
    t[0xBD] = {"JSR",   Extended,     Call,    JumpThrough,  None};
    t[0xBE] = {"LDX",   Extended,     Next,    Load,         X};
    t[0xBF] = {"STX",   Extended,     Next,    Store,        X};

    t[0xC0] = {"SUBB",  Immediate8,   Next,    Changes,      B};
    t[0xC1] = {"CMPB",  Immediate8,   Next,    Keeps,        None};
    t[0xC2] = {"SBCB",  Immediate8,   Next,    Changes,      B};
    t[0xC3] = {"ADDD",  Immediate16,  Next,    Changes,      D};
    t[0xC4] = {"ANDB",  Immediate8,   Next,    Mask,         B};
    t[0xC5] = {"BITB",  Immediate8,   Next,    Keeps,        None};
    t[0xC6] = {"LDB",   Immediate8,   Next,    Load,         B};
    t[0xC8] = {"EORB",  Immediate8,   Next,    Changes,      B};
    t[0xC9] = {"ADCB",  Immediate8,   Next,    Changes,      B};
    t[0xCA] = {"ORB",   Immediate8,   Next,    Changes,      B};
    t[0xCB] = {"ADDB",  Immediate8,   Next,    Changes,      B};
    t[0xCC] = {"LDD",   Immediate16,  Next,    Load,         D};
    // 0xC7, 0xCD and 0xCF, like 0x87 and 0x8F, stay empty: they lie where the other columns have
    // their stores, and a store has no immediate operand.
    t[0xCE] = {"LDU",   Immediate16,  Next,    Load,         U};

    t[0xD0] = {"SUBB",  Direct,       Next,    Changes,      B};
    t[0xD1] = {"CMPB",  Direct,       Next,    Keeps,        None};
    t[0xD2] = {"SBCB",  Direct,       Next,    Changes,      B};
    t[0xD3] = {"ADDD",  Direct,       Next,    Changes,      D};
    // With a memory operand the mask is known only if the byte read is known, so Mask alone does
    // not promise a bound.
    t[0xD4] = {"ANDB",  Direct,       Next,    Mask,         B};
    t[0xD5] = {"BITB",  Direct,       Next,    Keeps,        None};
    t[0xD6] = {"LDB",   Direct,       Next,    Load,         B};
    t[0xD7] = {"STB",   Direct,       Next,    Store,        B};
    t[0xD8] = {"EORB",  Direct,       Next,    Changes,      B};
    t[0xD9] = {"ADCB",  Direct,       Next,    Changes,      B};
    t[0xDA] = {"ORB",   Direct,       Next,    Changes,      B};
    t[0xDB] = {"ADDB",  Direct,       Next,    Changes,      B};
    t[0xDC] = {"LDD",   Direct,       Next,    Load,         D};
    t[0xDD] = {"STD",   Direct,       Next,    Store,        D};
    t[0xDE] = {"LDU",   Direct,       Next,    Load,         U};
    t[0xDF] = {"STU",   Direct,       Next,    Store,        U};

    t[0xE0] = {"SUBB",  Indexed,      Next,    Changes,      B};
    t[0xE1] = {"CMPB",  Indexed,      Next,    Keeps,        None};
    t[0xE2] = {"SBCB",  Indexed,      Next,    Changes,      B};
    t[0xE3] = {"ADDD",  Indexed,      Next,    Changes,      D};
    t[0xE4] = {"ANDB",  Indexed,      Next,    Mask,         B};
    t[0xE5] = {"BITB",  Indexed,      Next,    Keeps,        None};
    t[0xE6] = {"LDB",   Indexed,      Next,    Load,         B};
    t[0xE7] = {"STB",   Indexed,      Next,    Store,        B};
    t[0xE8] = {"EORB",  Indexed,      Next,    Changes,      B};
    t[0xE9] = {"ADCB",  Indexed,      Next,    Changes,      B};
    t[0xEA] = {"ORB",   Indexed,      Next,    Changes,      B};
    t[0xEB] = {"ADDB",  Indexed,      Next,    Changes,      B};
    t[0xEC] = {"LDD",   Indexed,      Next,    Load,         D};
    t[0xED] = {"STD",   Indexed,      Next,    Store,        D};
    t[0xEE] = {"LDU",   Indexed,      Next,    Load,         U};
    t[0xEF] = {"STU",   Indexed,      Next,    Store,        U};

    t[0xF0] = {"SUBB",  Extended,     Next,    Changes,      B};
    t[0xF1] = {"CMPB",  Extended,     Next,    Keeps,        None};
    t[0xF2] = {"SBCB",  Extended,     Next,    Changes,      B};
    t[0xF3] = {"ADDD",  Extended,     Next,    Changes,      D};
    t[0xF4] = {"ANDB",  Extended,     Next,    Mask,         B};
    t[0xF5] = {"BITB",  Extended,     Next,    Keeps,        None};
    t[0xF6] = {"LDB",   Extended,     Next,    Load,         B};
    t[0xF7] = {"STB",   Extended,     Next,    Store,        B};
    t[0xF8] = {"EORB",  Extended,     Next,    Changes,      B};
    t[0xF9] = {"ADCB",  Extended,     Next,    Changes,      B};
    t[0xFA] = {"ORB",   Extended,     Next,    Changes,      B};
    t[0xFB] = {"ADDB",  Extended,     Next,    Changes,      B};
    t[0xFC] = {"LDD",   Extended,     Next,    Load,         D};
    t[0xFD] = {"STD",   Extended,     Next,    Store,        D};
    t[0xFE] = {"LDU",   Extended,     Next,    Load,         U};
    t[0xFF] = {"STU",   Extended,     Next,    Store,        U};
    // clang-format on
    return t;
}();

// Page 2: behind the prefix 0x10.
constexpr Map kPage2Opcodes = [] {
    using enum Mode;
    using enum Flow;
    using enum Effect;
    using enum CpuRegister;
    // The index is the byte behind the prefix, so 10 8E is found at 0x8E. Cells not set here stay
    // empty even when page 1 has an instruction at the same number.
    Map t{};
    // clang-format off
    t[0x21] = {"LBRN",  Relative16,   Next,    Keeps,        None};
    // Each long branch has the number of its short form on page 1, with a 16-bit offset. With the
    // prefix the instruction takes four bytes. LBRA and LBSR are not in this row; they are 0x16
    // and 0x17 on page 1.
    t[0x22] = {"LBHI",  Relative16,   Branch,  Keeps,        None};
    t[0x23] = {"LBLS",  Relative16,   Branch,  Keeps,        None};
    t[0x24] = {"LBCC",  Relative16,   Branch,  Keeps,        None};
    t[0x25] = {"LBCS",  Relative16,   Branch,  Keeps,        None};
    t[0x26] = {"LBNE",  Relative16,   Branch,  Keeps,        None};
    t[0x27] = {"LBEQ",  Relative16,   Branch,  Keeps,        None};
    t[0x28] = {"LBVC",  Relative16,   Branch,  Keeps,        None};
    t[0x29] = {"LBVS",  Relative16,   Branch,  Keeps,        None};
    t[0x2A] = {"LBPL",  Relative16,   Branch,  Keeps,        None};
    t[0x2B] = {"LBMI",  Relative16,   Branch,  Keeps,        None};
    t[0x2C] = {"LBGE",  Relative16,   Branch,  Keeps,        None};
    t[0x2D] = {"LBLT",  Relative16,   Branch,  Keeps,        None};
    t[0x2E] = {"LBGT",  Relative16,   Branch,  Keeps,        None};
    t[0x2F] = {"LBLE",  Relative16,   Branch,  Keeps,        None};

    t[0x3F] = {"SWI2",  Inherent,     End,     ChangesAll,   None};

    t[0x83] = {"CMPD",  Immediate16,  Next,    Keeps,        None};
    t[0x8C] = {"CMPY",  Immediate16,  Next,    Keeps,        None};
    // The prefix turns the LDX and STX columns into LDY and STY, and further down those of LDU and
    // STU into LDS and STS. The same byte without its prefix names another register.
    t[0x8E] = {"LDY",   Immediate16,  Next,    Load,         Y};

    t[0x93] = {"CMPD",  Direct,       Next,    Keeps,        None};
    t[0x9C] = {"CMPY",  Direct,       Next,    Keeps,        None};
    t[0x9E] = {"LDY",   Direct,       Next,    Load,         Y};
    t[0x9F] = {"STY",   Direct,       Next,    Store,        Y};

    t[0xA3] = {"CMPD",  Indexed,      Next,    Keeps,        None};
    t[0xAC] = {"CMPY",  Indexed,      Next,    Keeps,        None};
    t[0xAE] = {"LDY",   Indexed,      Next,    Load,         Y};
    t[0xAF] = {"STY",   Indexed,      Next,    Store,        Y};

    t[0xB3] = {"CMPD",  Extended,     Next,    Keeps,        None};
    t[0xBC] = {"CMPY",  Extended,     Next,    Keeps,        None};
    t[0xBE] = {"LDY",   Extended,     Next,    Load,         Y};
    t[0xBF] = {"STY",   Extended,     Next,    Store,        Y};

    // Loading S points it to a new place, so the effect falls on S just as a load of X falls on X.
    t[0xCE] = {"LDS",   Immediate16,  Next,    Load,         S};

    t[0xDE] = {"LDS",   Direct,       Next,    Load,         S};
    t[0xDF] = {"STS",   Direct,       Next,    Store,        S};

    t[0xEE] = {"LDS",   Indexed,      Next,    Load,         S};
    t[0xEF] = {"STS",   Indexed,      Next,    Store,        S};

    t[0xFE] = {"LDS",   Extended,     Next,    Load,         S};
    t[0xFF] = {"STS",   Extended,     Next,    Store,        S};
    // clang-format on
    return t;
}();

// Page 3: behind the prefix 0x11.
constexpr Map kPage3Opcodes = [] {
    using enum Mode;
    using enum Flow;
    using enum Effect;
    using enum CpuRegister;
    // This page holds only SWI3 and the compares of U and S. None of the compares changes a
    // tracked register.
    Map t{};
    // clang-format off
    t[0x3F] = {"SWI3",  Inherent,     End,     ChangesAll,   None};

    t[0x83] = {"CMPU",  Immediate16,  Next,    Keeps,        None};
    t[0x8C] = {"CMPS",  Immediate16,  Next,    Keeps,        None};

    t[0x93] = {"CMPU",  Direct,       Next,    Keeps,        None};
    t[0x9C] = {"CMPS",  Direct,       Next,    Keeps,        None};

    t[0xA3] = {"CMPU",  Indexed,      Next,    Keeps,        None};
    t[0xAC] = {"CMPS",  Indexed,      Next,    Keeps,        None};

    t[0xB3] = {"CMPU",  Extended,     Next,    Keeps,        None};
    t[0xBC] = {"CMPS",  Extended,     Next,    Keeps,        None};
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

// The row number is the low four bits of the postbyte, so undefined rows must keep their place.
// $94 has low bits 4 and the indirect bit set: row x4, read as [,X].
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

// Indexed by bits 6 and 5 of the postbyte. This list and the one below must keep the same order,
// or the printed register and the one used for the address would differ.
constexpr std::array<char, 4> kIndexRegisters{'X', 'Y', 'U', 'S'};
constexpr std::array<CpuRegister, 4> kIndexBases{CpuRegister::X, CpuRegister::Y, CpuRegister::U,
                                                 CpuRegister::S};
// Row xF counts only with register bits 00. $BF, $DF and $FF share the row but are left undefined.
constexpr std::uint8_t kExtendedIndirect = 0x9F;

// Splits one postbyte into its fields. $B9 is 1 01 1 1001: register Y, indirect, row x9, so it
// reads as [nn,Y] with two more bytes behind it.
constexpr Postbyte postbyteFields(std::uint8_t postbyte) {
    Postbyte result;
    // Set before the form is checked, so undefined and PC-relative postbytes carry a letter too.
    // The base, not this letter, tells what the address is counted from.
    result.reg = kIndexRegisters[(postbyte >> 5) & 0x03];
    if ((postbyte & 0x80) == 0) {
        // All 128 values with bit 7 clear are defined, and no byte follows them. The offset runs
        // from -16 to 15: $1F is 15 - 16 = -1 from X, $10 is 0 - 16 = -16.
        result.form = IndexForm::Offset5;
        // Bits 4-0 as a signed number: 0x10 and above are negative.
        result.offset5 = static_cast<std::int8_t>((postbyte & 0x0F) - (postbyte & 0x10));
        result.base = kIndexBases[(postbyte >> 5) & 0x03];
        return result;
    }
    const IndexRow& row = kIndexForms[postbyte & 0x0F];
    const bool indirect = (postbyte & 0x10) != 0;
    // Some forms exist only one way: $80 is ,X+ but $90, the same row with the indirect bit, is
    // not defined, and row xF exists only as indirect.
    const bool defined = indirect ? row.indirect : row.direct;
    if (!defined || (row.form == IndexForm::Extended && postbyte != kExtendedIndirect))
        return result;
    result.form = row.form;
    result.indirect = indirect;
    result.extraBytes = row.extra;
    // An extended indirect address stands alone and has no base. The PCR forms count from PC, so
    // their register bits have no say: $8C and $AC both mean n,PCR.
    result.base = row.form == IndexForm::Extended ? CpuRegister::None
                  : row.form == IndexForm::Pcr8 || row.form == IndexForm::Pcr16
                      ? CpuRegister::PC
                      : kIndexBases[(postbyte >> 5) & 0x03];
    // How far the access moves the base register, 0 for the forms that leave it alone. The order
    // comes from the form: a decrement moves the register before the address is used, an increment
    // after.
    result.step = row.form == IndexForm::Increment1   ? 1
                  : row.form == IndexForm::Increment2 ? 2
                  : row.form == IndexForm::Decrement1 ? -1
                  : row.form == IndexForm::Decrement2 ? -2
                                                      : 0;
    return result;
}

}  // namespace

// All 256 worked out once: the decoder and the walk read one for every
// indexed instruction.
constexpr std::array<Postbyte, 256> kPostbytes = [] {
    std::array<Postbyte, 256> table{};
    // The counter is wider than a byte on purpose of the loop's end: an 8-bit one would wrap from
    // 255 to 0 and never reach 256.
    for (unsigned b = 0; b < table.size(); ++b)
        table[b] = postbyteFields(static_cast<std::uint8_t>(b));
    return table;
}();

// The name for a listing, found by the enumerator's number, so the names must follow the order of
// CpuRegister. None gives an empty name.
std::string_view registerName(CpuRegister reg) {
    // The views point at string literals, which last as long as the program, so a caller may keep
    // the returned view.
    static constexpr std::array<std::string_view, 11> kNames{"",  "A", "B", "D", "DP", "CC",
                                                             "X", "Y", "U", "S", "PC"};
    return kNames[static_cast<std::size_t>(reg)];
}

}  // namespace romfix::disasm
