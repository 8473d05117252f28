#pragma once
// Follows the 6809 code of a cartridge image from its entry and records which
// bytes belong to instructions on a traced path.
//
// Rules of the walk, from each instruction reached:
//   - the next instruction, unless the instruction ends the path (RTS, RTI,
//     SWI/SWI2/SWI3, PULS/PULU with PC, TFR/EXG naming PC, BRA/LBRA/JMP);
//   - the target of a branch, call or jump when it is known: a relative
//     target, an extended address, or n,PCR without indirection;
//   - a target outside the game code (below the header end, at or past the
//     image end, or in the system ROM at 0xE000 and above) is not followed:
//     a call there returns, a jump there ends the path;
//   - a target through the direct page, an index register or an indirect
//     address is not known: a call falls through, a jump ends the path;
//   - an undefined opcode ends the path and is not code; so does an
//     instruction that runs past the image end.

#include <cstdint>
#include <span>
#include <vector>

namespace romfix::disasm {

inline constexpr std::uint16_t kSystemRomStart = 0xE000;

class CodeWalk {
public:
    // The first byte of an instruction on a traced path.
    bool reached(std::int32_t offset) const { return has(offset, kStart); }
    // Any byte of an instruction on a traced path.
    bool isCode(std::int32_t offset) const { return has(offset, kCode); }
    // A traced path met an undefined opcode here.
    bool undefinedOpcode(std::int32_t offset) const { return has(offset, kUndefined); }

    // Share of the bytes from the header end to the image end that belong to
    // traced instructions, 0 to 1 (0 for an image with no bytes behind its
    // header).
    double coverage() const;

    std::int32_t headerEnd() const { return m_headerEnd; }
    std::int32_t size() const { return static_cast<std::int32_t>(m_flags.size()); }

private:
    friend CodeWalk walkCode(std::span<const std::uint8_t>, std::int32_t, std::span<const std::int32_t>);

    static constexpr std::uint8_t kStart = 0x01;
    static constexpr std::uint8_t kCode = 0x02;
    static constexpr std::uint8_t kUndefined = 0x04;

    bool has(std::int32_t offset, std::uint8_t flag) const {
        return offset >= 0 && offset < size() && (m_flags[static_cast<std::size_t>(offset)] & flag) != 0;
    }

    std::vector<std::uint8_t> m_flags;  // one entry a byte of the image
    std::int32_t m_headerEnd = 0;
    std::int32_t m_codeBytes = 0;  // bytes behind the header end with kCode
};

// Walks the image from headerEnd and from each of the extra entries (known
// code such as appended routines). Entries outside the game code are ignored.
CodeWalk walkCode(std::span<const std::uint8_t> image, std::int32_t headerEnd,
                  std::span<const std::int32_t> extraEntries = {});

}  // namespace romfix::disasm
