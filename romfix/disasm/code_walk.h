#pragma once
// Follows the 6809 code of a cartridge image from its entry and records which
// bytes belong to instructions on a traced path.
//
// Rules of the walk, from each instruction reached:
//   - the next instruction, unless the instruction ends the path (RTS, RTI,
//     SWI/SWI2/SWI3, PULS/PULU with PC, TFR into PC, EXG with PC,
//     BRA/LBRA/JMP); TFR PC,r only reads PC and goes on;
//   - the target of a branch, call or jump when it is known: a relative
//     target, an extended address, n,PCR without indirection, or one that
//     the registers' known values give (see known_values.h): a jump or
//     call through an index register or the direct page, indirect through
//     a word of the image or a RAM cell that traced code stored known words
//     into, a pull of PC from a known stack pointer inside the image or
//     from the records at the words of a RAM cell the stack pointer was
//     loaded from, RTS or TFR/EXG into PC of a known value;
//   - an entry of a table stored to a RAM cell and called through it reads
//     the table as a call through the entry would; an entry read through
//     once more (LDX D,X; LDY ,X) names a word that names the code, and
//     the table is read two levels down;
//   - records wider than a word: behind MUL of a known factor of 2 to 9 the
//     table at X (LDX D,X, or LEAX D,X then JMP [,X]) is read in steps of
//     that factor; JSR [B,U] behind INCB of an index not known reads the
//     word behind the record's first byte, in steps of three;
//   - a jump to a constant plus an index not known (LEAY $0BA8,Y then JMP
//     ,Y; JMP $086B,Y) goes to the constant; JMP A,U to U, and to each
//     BRA of a ladder of them there; a jump through [n,X] of an X not known
//     reads the table at n;
//   - a jump or call through a table whose base is known and whose index is
//     not (JSR [A,X], LDX B,Y then JMP ,X) reads the table's words from the
//     base on while each points behind the header at bytes that decode, and
//     stops at the first that does not, where traced code lies or where an
//     entry found already starts; where a mask (ANDB #$3F) or a compare and
//     branch (CMPB #4; LBHI) on the path bounds the index (also through
//     an entry loaded with it: LDX B,Y then JMP ,X), exactly the
//     words within the bound are read, and one that is not taken ($0000,
//     outside the game code, not decoding) is passed over; tables are read
//     once the paths found so far are done, and the walk goes on until no
//     new entry appears;
//   - a target outside the game code (below the header end, at or past the
//     image end, or in the system ROM at 0xE000 and above) is not followed:
//     a call there returns, a jump there ends the path;
//   - a target found from known values that decodes to an undefined opcode
//     is not taken; nor is one inside an instruction traced at another
//     alignment: it is kept as a rejected entry;
//   - where a path meets traced code with values that differ from those
//     known there on A, B, DP, X, Y or U, it goes on with its own values,
//     up to 8 sets of values an instruction; beyond that, and where a path
//     knows less, registers are forgotten where paths that disagree on them
//     join (the ones they agree on stay known), and behind every call (the
//     callee may change them), but for DP: a callee in the image is walked
//     before the path behind its call, and DP stays known there when no
//     instruction from the callee's entry to its returns writes it, or takes
//     the value all its returns agree on when some do; a system ROM routine
//     sets it as system_routines.h says or keeps it;
//   - an undefined opcode ends the path and is not code; so does an
//     instruction that runs past the image end.

#include <cstdint>
#include <span>
#include <vector>

namespace romfix::disasm {

inline constexpr std::uint16_t kSystemRomStart = 0xE000;

// An entry found through known values that lies inside an instruction
// traced at another alignment: not taken.
struct RejectedEntry {
    std::int32_t entry = 0;
    std::int32_t from = 0;  // the instruction whose jump, call or table gave it
    bool operator==(const RejectedEntry&) const = default;
};

class CodeWalk {
public:
    // The first byte of an instruction on a traced path.
    bool reached(std::int32_t offset) const { return has(offset, kStart); }
    // Any byte of an instruction on a traced path.
    bool isCode(std::int32_t offset) const { return has(offset, kCode); }
    // A traced path met an undefined opcode here.
    bool undefinedOpcode(std::int32_t offset) const { return has(offset, kUndefined); }
    // The first byte of a word the walk read as an entry of a jump table.
    bool tableEntry(std::int32_t offset) const { return has(offset, kTable); }
    // A trace logged an instruction starting here.
    bool executed(std::int32_t offset) const { return has(offset, kExecuted); }

    const std::vector<RejectedEntry>& rejectedEntries() const { return m_rejected; }

    // Share of the bytes from the header end to the image end that belong to
    // traced instructions, 0 to 1 (0 for an image with no bytes behind its
    // header).
    double coverage() const;

    std::int32_t headerEnd() const { return m_headerEnd; }
    std::int32_t size() const { return static_cast<std::int32_t>(m_flags.size()); }

private:
    friend class Walker;

    static constexpr std::uint8_t kStart = 0x01;
    static constexpr std::uint8_t kCode = 0x02;
    static constexpr std::uint8_t kUndefined = 0x04;
    static constexpr std::uint8_t kTable = 0x08;
    static constexpr std::uint8_t kExecuted = 0x10;
    static constexpr std::uint8_t kTableBase = 0x20;  // a table was read from here
    static constexpr std::uint8_t kRejected = 0x40;   // named in m_rejected

    bool has(std::int32_t offset, std::uint8_t flag) const {
        return offset >= 0 && offset < size() && (m_flags[static_cast<std::size_t>(offset)] & flag) != 0;
    }

    std::vector<std::uint8_t> m_flags;  // one entry a byte of the image
    std::vector<RejectedEntry> m_rejected;
    std::int32_t m_headerEnd = 0;
    std::int32_t m_codeBytes = 0;  // bytes behind the header end with kCode
};

// Walks the image from headerEnd, from each of the extra entries (known
// code such as appended routines) and from each executed offset (addresses
// a trace logged, marked executed). Entries outside the game code are not
// walked; executed offsets outside the image are ignored.
CodeWalk walkCode(std::span<const std::uint8_t> image, std::int32_t headerEnd,
                  std::span<const std::int32_t> extraEntries = {},
                  std::span<const std::int32_t> executed = {});

}  // namespace romfix::disasm
