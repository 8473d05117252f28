/*
 * Turns the bytes at one image offset into an instruction record, and prints such a record as
 * assembler text. Decoding first settles the status and length from the opcode map cell and, where
 * there is one, the postbyte; only a complete, defined instruction then gets its flow refined and
 * its addresses resolved. The printing side works from the record alone, never from the image, so
 * it relies on the bytes, mode and relative address that decoding stored. Nothing is kept between
 * calls.
 */
#include "romfix/disasm/decoder.h"

#include "plumbing/hex.h"
#include "romfix/disasm/opcode_map.h"

#include <algorithm>

namespace romfix::disasm {

namespace {

// For Indexed this counts the postbyte only; decode() adds the offset bytes once it has read that
// postbyte.
std::size_t operandBytes(Mode mode) {
    switch (mode) {
    case Mode::Inherent: return 0;
    case Mode::Immediate16:
    case Mode::Extended:
    case Mode::Relative16: return 2;
    default: return 1;  // the 8-bit operands, and the postbyte of Indexed and the register modes
    }
}

// The number of opcode bytes: 2 behind a page prefix.
std::size_t opcodeLength(const Instruction& in) {
    return in.bytes[0] == kPage2Prefix || in.bytes[0] == kPage3Prefix ? 2 : 1;
}

// The high byte comes first, as the 6809 stores words: $12, $34 gives $1234.
std::uint16_t word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

// The inner call must stay qualified: without the namespace the name would find this function
// again.
void appendHex(std::string& out, unsigned value, int digits) {
    out += '$';
    plumbing::appendHex(out, value, digits);
}

// The sign goes before the dollar sign, so an offset byte of $80 prints as -$80. Taking an int
// leaves room to negate -32768.
void appendSignedHex(std::string& out, int value, int digits) {
    if (value < 0)
        out += '-';
    appendHex(out, static_cast<unsigned>(value < 0 ? -value : value), digits);
}

// Here `at` is the index of the postbyte, 1 or 2 by the opcode's length. The offset bytes behind
// it are read only in the forms that have them.
std::string indexedText(const Instruction& in, std::size_t at) {
    const Postbyte post = decodePostbyte(in.bytes[at]);
    const std::uint8_t* n = &in.bytes[at + 1];
    const std::string reg(1, post.reg);
    std::string out;
    switch (post.form) {
    case IndexForm::Offset5: out = std::to_string(post.offset5) + "," + reg; break;
    case IndexForm::NoOffset: out = "," + reg; break;
    case IndexForm::Increment1: out = "," + reg + "+"; break;
    case IndexForm::Increment2: out = "," + reg + "++"; break;
    case IndexForm::Decrement1: out = ",-" + reg; break;
    case IndexForm::Decrement2: out = ",--" + reg; break;
    case IndexForm::AccumA: out = "A," + reg; break;
    case IndexForm::AccumB: out = "B," + reg; break;
    case IndexForm::AccumD: out = "D," + reg; break;
    case IndexForm::Offset8:
        appendSignedHex(out, static_cast<std::int8_t>(n[0]), 2);
        out += "," + reg;
        break;
    case IndexForm::Offset16:
        appendSignedHex(out, static_cast<std::int16_t>(word(n[0], n[1])), 4);
        out += "," + reg;
        break;
    case IndexForm::Pcr8:
    case IndexForm::Pcr16:
        appendHex(out, in.relativeAddress.value_or(0), 4);
        out += ",PCR";
        break;
    case IndexForm::Extended: appendHex(out, word(n[0], n[1]), 4); break;
    case IndexForm::Undefined: break;
    }
    return post.indirect ? "[" + out + "]" : out;
}

}  // namespace

Instruction decode(std::span<const std::uint8_t> image, std::int32_t offset) {
    // One result object, returned from every exit: the walk calls this for
    // each instruction it traces.
    Instruction in;
    in.offset = offset;
    // The negative test comes first, since the cast would turn a negative offset into a huge one.
    // The untouched result already means Truncated with length 0.
    if (offset < 0 || static_cast<std::size_t>(offset) >= image.size())
        return in;
    const std::uint8_t* present = image.data() + offset;
    // At least 1 here and at most 5, which keeps both copy loops below inside the bytes array.
    const std::size_t available =
        std::min(image.size() - static_cast<std::size_t>(offset), kMaxInstructionLength);

    const std::uint8_t first = present[0];
    const int page = first == kPage2Prefix ? 2 : first == kPage3Prefix ? 3 : 1;
    const std::size_t opLength = page == 1 ? 1 : 2;
    std::size_t length = opLength;
    bool undefined = false;
    // A page prefix as the image's last byte skips this block: length stays 2 with 1 byte
    // available, so it ends as Truncated.
    if (opLength <= available) {
        const Opcode& opcode = opcodeOnPage(page, present[opLength - 1]);
        in.opcode = opcode;
        length += operandBytes(opcode.mode);
        undefined = opcode.mnemonic.empty();
        // With the operand's first byte missing there is no postbyte or pair to check, and length
        // already exceeds available.
        if (!undefined && available > opLength) {
            if (opcode.mode == Mode::Indexed) {
                const Postbyte post = decodePostbyte(present[opLength]);
                undefined = post.form == IndexForm::Undefined;
                length += post.extraBytes;
            } else if (opcode.mode == Mode::RegisterPair) {
                const std::uint8_t pair = present[opLength];
                undefined = kPairRegisters[pair >> 4] == CpuRegister::None ||
                            kPairRegisters[pair & 0xF] == CpuRegister::None;
            }
        }
    }
    // Tested before the length, so a bad postbyte near the image end counts as Undefined, not
    // Truncated. Length 1 lets a listing resume at the very next byte, even behind a prefix. The
    // opcode is cleared because a bad postbyte or pair leaves a valid map cell in it.
    if (undefined) {
        in.status = Status::Undefined;
        in.length = 1;
        in.bytes[0] = first;
        in.opcode = {};
        return in;
    }
    if (length > available) {
        in.status = Status::Truncated;
        in.length = static_cast<std::uint8_t>(available);
        for (std::size_t i = 0; i < available; ++i)
            in.bytes[i] = present[i];
        in.opcode = {};
        return in;
    }
    for (std::size_t i = 0; i < length; ++i)
        in.bytes[i] = present[i];
    const Opcode& opcode = in.opcode;

    // The length has to be stored before the operands are resolved: nextAddress() adds it to the
    // offset.
    in.status = Status::Decoded;
    in.length = static_cast<std::uint8_t>(length);
    in.flow = opcode.flow;

    const std::uint8_t* operand = &in.bytes[opLength];
    // A plain local, stored once below: an optional built here and copied
    // into the instruction goes through the stack in pieces and stalls the
    // read that follows.
    std::uint16_t relative = 0;
    bool hasRelative = false;
    switch (opcode.mode) {
    case Mode::RegistersS:
    // The map cell cannot tell a plain pull from a returning one; only the list byte does. A push
    // with PC in its list keeps the cell's flow.
    case Mode::RegistersU:
        if (opcode.effect == Effect::Pull && (operand[0] & kListPc))
            in.flow = Flow::Return;
        break;
    case Mode::RegisterPair: {
        // A transfer into PC, or an exchange with it, leaves the path; a
        // transfer out of PC only reads it.
        const bool exchange = opcode.effect == Effect::Exchange;
        if (kPairRegisters[operand[0] & 0xF] == CpuRegister::PC ||
            (exchange && kPairRegisters[operand[0] >> 4] == CpuRegister::PC))
            in.flow = Flow::End;
        break;
    }
    case Mode::Relative8:
        // Counted from the next instruction: a two-byte branch at $0100 with displacement $FE
        // gives $0102 - 2 = $0100.
        relative = static_cast<std::uint16_t>(in.nextAddress() + static_cast<std::int8_t>(operand[0]));
        hasRelative = true;
        break;
    case Mode::Relative16:
        // No sign extension is needed, as the sum wraps at 16 bits: $0203 + $FFFD gives $0200.
        relative = static_cast<std::uint16_t>(in.nextAddress() + word(operand[0], operand[1]));
        hasRelative = true;
        break;
    case Mode::Indexed: {
        const Postbyte& post = decodePostbyte(operand[0]);
        // Set for the indirect form too, where the address is that of the word holding the
        // destination; hence the separate test before it becomes a target.
        hasRelative = post.base == CpuRegister::PC;
        if (hasRelative)
            relative = pcrAddress(post, operand + 1, in.nextAddress());
        break;
    }
    default: break;
    }
    if (hasRelative)
        in.relativeAddress = relative;

    // LEA n,PCR and BRN get a relative address above but no target, because their flow is Next.
    if (in.flow == Flow::Branch || in.flow == Flow::Jump || in.flow == Flow::Call) {
        switch (opcode.mode) {
        case Mode::Relative8:
        case Mode::Relative16: in.target = relative; break;
        case Mode::Extended: in.target = word(operand[0], operand[1]); break;
        case Mode::Indexed:
            // n,PCR without indirection; the walk works out the other forms
            if (hasRelative && !decodePostbyte(operand[0]).indirect)
                in.target = relative;
            break;
        default: break;  // direct page: the page register is not known here
        }
    }
    return in;
}

std::string operandText(const Instruction& in) {
    if (in.status != Status::Decoded)
        return {};
    const std::size_t at = opcodeLength(in);
    const std::uint8_t* operand = &in.bytes[at];
    std::string out;
    switch (in.opcode.mode) {
    case Mode::Inherent: break;
    case Mode::Immediate8:
        out = "#";
        appendHex(out, operand[0], 2);
        break;
    case Mode::Immediate16:
        out = "#";
        appendHex(out, word(operand[0], operand[1]), 4);
        break;
    case Mode::Direct:
        out = "<";
        appendHex(out, operand[0], 2);
        break;
    case Mode::Extended: appendHex(out, word(operand[0], operand[1]), 4); break;
    case Mode::Indexed: out = indexedText(in, at); break;
    case Mode::Relative8:
    case Mode::Relative16: appendHex(out, in.relativeAddress.value_or(0), 4); break;
    case Mode::RegistersS:
    case Mode::RegistersU:
        // Bits run from low to high, which gives the listing order: $16 has bits 1, 2 and 4 set
        // and prints A,B,X. Bit 6 names the other stack's pointer, so it depends on the mode.
        for (int bit = 0; bit < 8; ++bit) {
            if ((operand[0] & (1 << bit)) == 0)
                continue;
            if (!out.empty())
                out += ',';
            out += registerName(listRegister(bit, in.opcode.mode == Mode::RegistersS));
        }
        break;
    case Mode::RegisterPair:
        out = std::string(registerName(kPairRegisters[operand[0] >> 4])) + "," +
              std::string(registerName(kPairRegisters[operand[0] & 0xF]));
        break;
    }
    return out;
}

std::string text(const Instruction& in) {
    if (in.status != Status::Decoded) {
        std::string out = "FCB";
        // A space goes before the first byte and commas before the rest: LDY #$xxxx cut off after
        // two bytes prints FCB $10,$8E.
        for (std::size_t i = 0; i < in.length; ++i) {
            out += i > 0 ? ',' : ' ';
            appendHex(out, in.bytes[i], 2);
        }
        return out;
    }
    const std::string operands = operandText(in);
    std::string out(in.opcode.mnemonic);
    // Skipped for inherent instructions and for an empty register list, so no trailing space is
    // left.
    if (!operands.empty())
        out += ' ' + operands;
    return out;
}

}  // namespace romfix::disasm
