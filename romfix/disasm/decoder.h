#pragma once
// 6809 instruction decoder: for one offset of an image, the instruction that
// starts there, its length, its text in Motorola syntax and what it does to
// the flow of control.
//
// Text conventions:
//   immediate      LDA #$9F        LDD #$0100
//   direct         STD <$02
//   extended       STA $D002
//   relative       BNE $0123       (the target, resolved to its address)
//   indexed        ,X  5,X  -16,Y (5-bit offset, decimal)
//                  $7F,X  -$80,U   (8-bit offset, two hex digits)
//                  $1234,S         (16-bit offset, four hex digits)
//                  A,X  B,Y  D,U   ,X+  ,X++  ,-X  ,--X
//                  $0123,PCR       (the resolved address, as an assembler
//                                   takes it: the byte column shows whether
//                                   the offset is 8 or 16 bits)
//                  [$1234]  [,X]  [$0123,PCR] ...  indirect forms
//   register list  PSHS CC,A,B,DP,X,Y,U,PC  (in that order)
//   register pair  TFR A,B  EXG X,Y
// An undefined opcode, an indexed postbyte the 6809 leaves undefined, or a
// TFR/EXG naming a register code that does not exist, decodes as one byte of
// data: `FCB $xx`.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace romfix::disasm {

// How the bytes behind the opcode are read.
enum class Mode : std::uint8_t {
    Inherent,      // no operand
    Immediate8,    // #$xx
    Immediate16,   // #$xxxx
    Direct,        // <$xx, the low byte of an address in the direct page
    Extended,      // $xxxx
    Indexed,       // postbyte, then 0 to 2 offset bytes
    Relative8,     // signed 8-bit displacement from the next instruction
    Relative16,    // signed 16-bit displacement from the next instruction
    RegistersS,    // PSHS/PULS register list (bit 6 is U)
    RegistersU,    // PSHU/PULU register list (bit 6 is S)
    RegisterPair,  // TFR/EXG: source in the high nibble, destination in the low
};

// What the instruction does to the flow of control.
enum class Flow : std::uint8_t {
    Next,    // goes on with the next instruction (BRN and LBRN included)
    Branch,  // conditional: to the target or on with the next instruction
    Jump,    // to the target only (BRA, LBRA, JMP)
    Call,    // to the target, which comes back to the next instruction
    Return,  // RTS, RTI, and PULS/PULU with PC in the list
    End,     // SWI, SWI2, SWI3, TFR into PC and EXG with PC: the target is a
             // register's value (TFR PC,r only reads PC and goes on)
};

// A register of the 6809 as an opcode, a register list or a TFR/EXG code
// names it; D is A and B together.
enum class CpuRegister : std::uint8_t { None, A, B, D, DP, CC, X, Y, U, S, PC };

// What the instruction does to the registers A, B, DP, X, Y, U, S and the
// word on top of the S stack, for the one register of its cell (`reg`).
// An indexed operand's ,R+ ,R++ ,-R and ,--R change R besides.
enum class Effect : std::uint8_t {
    Keeps,        // none of them: compares, tests, branches, memory-only changes
    Changes,      // reg to a value worked out from others (ALU results, MUL, DAA)
    ChangesAll,   // all of them (RTI, SWI, SWI2, SWI3)
    Clear,        // reg to 0
    Load,         // reg from the operand: the immediate, or the byte or word it addresses
    Store,        // reg into the operand's address
    LoadAddress,  // reg to the operand's address (LEA)
    Push,         // the register list onto the stack reg (S or U)
    Pull,         // the register list from the stack reg
    Transfer,     // TFR: the pair's destination from its source
    Exchange,     // EXG: the pair's two registers swapped
    SignExtend,   // reg (A) from the sign of B
    AddB,         // reg (X) plus the unsigned B
    ToStackTop,   // to the word on top of the S stack (RTS)
    JumpThrough,  // to the operand's address (JMP, JSR)
    Mask,         // reg AND the operand
    ShiftLeft,    // reg shifted left by one bit (ASLA, ASLB)
    Multiply,     // reg (D) the product of A and B (MUL)
    Increment,    // reg plus one (INCB)
};

// One cell of an opcode map. An empty mnemonic marks an undefined opcode.
struct Opcode {
    std::string_view mnemonic;
    Mode mode = Mode::Inherent;
    Flow flow = Flow::Next;
    Effect effect = Effect::Keeps;
    CpuRegister reg = CpuRegister::None;  // the register the effect is on
};

enum class Status : std::uint8_t {
    Decoded,    // a documented instruction, all of it inside the image
    Undefined,  // no such opcode, postbyte or register code: one byte of data
    Truncated,  // a documented instruction whose bytes run past the image end
};

inline constexpr std::size_t kMaxInstructionLength = 5;  // e.g. LDY [$1234,PCR]

struct Instruction {
    Status status = Status::Truncated;
    std::int32_t offset = 0;  // where it starts
    std::uint8_t length = 0;  // 1 when Undefined; bytes present when Truncated
    std::array<std::uint8_t, kMaxInstructionLength> bytes{};  // its first `length` bytes
    Opcode opcode;                                            // the map cell (mnemonic empty when Undefined)
    Flow flow = Flow::Next;  // the cell's flow, refined by the register list or pair
    // The address a relative operand or an n,PCR index names, resolved from
    // the address behind the instruction (BRN's and LEAX n,PCR's included).
    std::optional<std::uint16_t> relativeAddress;
    std::optional<std::uint16_t> target;  // known destination of a Branch, Jump or Call

    // The address of the byte behind the instruction.
    std::uint16_t nextAddress() const { return static_cast<std::uint16_t>(offset + length); }
    // No path goes on behind this instruction: it returns, ends, jumps, or
    // could not be decoded.
    bool endsPath() const {
        return status != Status::Decoded || flow == Flow::Jump || flow == Flow::Return || flow == Flow::End;
    }
};

// Decodes the instruction at offset. An offset at or past the end of the
// image gives a Truncated instruction of length 0. The image's byte at
// index n sits at address n (taken modulo 0x10000).
Instruction decode(std::span<const std::uint8_t> image, std::int32_t offset);

// The operand field as a listing prints it ("#$9F", "[,X++]", "A,B,X");
// empty for inherent instructions and for instructions that did not decode.
std::string operandText(const Instruction& instruction);

// Mnemonic and operands ("LDA #$9F", "RTS"); "FCB $xx" for an Undefined
// instruction; for a Truncated one, FCB of the bytes present (just "FCB"
// past the image end).
std::string text(const Instruction& instruction);

}  // namespace romfix::disasm
