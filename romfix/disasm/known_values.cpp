#include "romfix/disasm/known_values.h"

#include "romfix/disasm/opcode_map.h"

namespace romfix::disasm {

namespace {

using R = Register;

std::uint16_t word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

std::optional<std::uint16_t> imageWord(std::span<const std::uint8_t> image, std::uint32_t address) {
    if (address + 1 >= image.size())
        return std::nullopt;
    return word(image[address], image[address + 1]);
}

std::optional<std::uint8_t> imageByte(std::span<const std::uint8_t> image, std::uint32_t address) {
    if (address >= image.size())
        return std::nullopt;
    return image[address];
}

bool inRam(std::uint16_t address) {
    return address >= kRamStart && address < kRamEnd;
}

std::optional<std::uint16_t> getD(const KnownValues& v) {
    const auto a = v.get(R::A);
    const auto b = v.get(R::B);
    if (!a || !b)
        return std::nullopt;
    return word(static_cast<std::uint8_t>(*a), static_cast<std::uint8_t>(*b));
}

void setD(KnownValues& v, std::optional<std::uint16_t> d) {
    if (!d) {
        v.forget(R::A);
        v.forget(R::B);
        return;
    }
    v.set(R::A, static_cast<std::uint16_t>(*d >> 8));
    v.set(R::B, static_cast<std::uint16_t>(*d & 0xFF));
}

Register indexRegister(char reg) {
    switch (reg) {
    case 'Y': return R::Y;
    case 'U': return R::U;
    case 'S': return R::S;
    default: return R::X;
    }
}

// Changing S moves the top of the stack.
void changeS(KnownValues& v, std::optional<std::uint16_t> s) {
    v.set(R::S, s);
    v.forget(R::StackTop);
}

void changeIndex(KnownValues& v, Register r, int delta) {
    const auto old = v.get(r);
    const std::optional<std::uint16_t> now =
        old ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*old + delta)) : std::nullopt;
    if (r == R::S)
        changeS(v, now);
    else
        v.set(r, now);
}

// Where an indexed operand points, before indirection.
struct Indexed {
    std::optional<std::uint16_t> address;
    std::optional<std::uint16_t> tableBase;   // base known, accumulator index unknown
    std::optional<std::uint16_t> entryTable;  // ,R with R holding an entry of this table
    bool indirect = false;
};

Indexed indexedOperand(const Instruction& in, std::size_t at, KnownValues& v) {
    const Postbyte post = decodePostbyte(in.bytes[at]);
    const std::uint8_t* n = &in.bytes[at + 1];
    const Register r = indexRegister(post.reg);
    const auto base = v.get(r);
    Indexed out;
    out.indirect = post.indirect;
    const auto offsetFrom = [&](int offset) {
        if (base)
            out.address = static_cast<std::uint16_t>(*base + offset);
        else if (offset == 0)
            out.entryTable = v.tableOf(r);
    };
    switch (post.form) {
    case IndexForm::Offset5: offsetFrom(post.offset5); break;
    case IndexForm::NoOffset: offsetFrom(0); break;
    case IndexForm::Offset8: offsetFrom(static_cast<std::int8_t>(n[0])); break;
    case IndexForm::Offset16: offsetFrom(static_cast<std::int16_t>(word(n[0], n[1]))); break;
    case IndexForm::Increment1:
    case IndexForm::Increment2:
        out.address = base;
        changeIndex(v, r, post.form == IndexForm::Increment1 ? 1 : 2);
        break;
    case IndexForm::Decrement1:
    case IndexForm::Decrement2:
        changeIndex(v, r, post.form == IndexForm::Decrement1 ? -1 : -2);
        out.address = v.get(r);
        break;
    case IndexForm::AccumA:
    case IndexForm::AccumB:
    case IndexForm::AccumD: {
        const std::optional<std::uint16_t> index =
            post.form == IndexForm::AccumD ? getD(v)
            : post.form == IndexForm::AccumA
                ? (v.get(R::A) ? std::optional<std::uint16_t>(static_cast<std::int8_t>(*v.get(R::A)))
                               : std::nullopt)
                : (v.get(R::B) ? std::optional<std::uint16_t>(static_cast<std::int8_t>(*v.get(R::B)))
                               : std::nullopt);
        if (base && index)
            out.address = static_cast<std::uint16_t>(*base + *index);
        else if (base)
            out.tableBase = base;
        break;
    }
    case IndexForm::Pcr8:
    case IndexForm::Pcr16: out.address = in.relativeAddress; break;
    case IndexForm::Extended: out.address = word(n[0], n[1]); break;
    case IndexForm::Undefined: break;
    }
    return out;
}

// The address a memory operand reads or writes, indirection resolved
// through the image; nothing when it is not known.
std::optional<std::uint16_t> operandAddress(const Instruction& in, std::size_t at,
                                            std::span<const std::uint8_t> image, KnownValues& v) {
    const std::uint8_t* operand = &in.bytes[at];
    switch (in.opcode.mode) {
    case Mode::Direct: {
        const auto dp = v.get(R::DP);
        return dp ? std::optional<std::uint16_t>(word(static_cast<std::uint8_t>(*dp), operand[0]))
                  : std::nullopt;
    }
    case Mode::Extended: return word(operand[0], operand[1]);
    case Mode::Indexed: {
        const Indexed x = indexedOperand(in, at, v);
        if (!x.address || !x.indirect)
            return x.address;
        return imageWord(image, *x.address);
    }
    default: return std::nullopt;
    }
}

// An operand whose address does not matter: only the index register
// that ,R+ ,R++ ,-R and ,--R change.
void touchOperand(const Instruction& in, std::size_t at, KnownValues& v) {
    if (in.opcode.mode != Mode::Indexed)
        return;
    const std::uint8_t post = in.bytes[at];
    const std::uint8_t form = post & 0x0F;
    if ((post & 0x80) == 0 || form > 0x03)
        return;  // not one of the four forms that change the register
    const Register r = indexRegister("XYUS"[(post >> 5) & 0x03]);
    static constexpr int kDelta[] = {1, 2, -1, -2};
    changeIndex(v, r, kDelta[form]);
}

std::optional<std::uint16_t> load16(const Instruction& in, std::size_t at,
                                    std::span<const std::uint8_t> image, KnownValues& v, Register into,
                                    bool& table) {
    table = false;
    if (in.opcode.mode == Mode::Immediate16)
        return word(in.bytes[at], in.bytes[at + 1]);
    std::optional<std::uint16_t> address;
    if (in.opcode.mode == Mode::Indexed) {
        const Indexed x = indexedOperand(in, at, v);
        if (x.tableBase && !x.indirect) {
            v.setTableEntry(into, *x.tableBase);
            table = true;
            return std::nullopt;
        }
        address = x.indirect && x.address ? imageWord(image, *x.address) : x.address;
    } else {
        address = operandAddress(in, at, image, v);
    }
    return address ? imageWord(image, *address) : std::nullopt;
}

std::optional<std::uint16_t> load8(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image,
                                   KnownValues& v) {
    if (in.opcode.mode == Mode::Immediate8)
        return in.bytes[at];
    const auto address = operandAddress(in, at, image, v);
    const auto byte = address ? imageByte(image, *address) : std::nullopt;
    return byte ? std::optional<std::uint16_t>(*byte) : std::nullopt;
}

// A 16-bit store: the stored word when both it and a RAM cell are known.
void store16(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
             std::optional<std::uint16_t> value, Effects& effects) {
    const auto address = operandAddress(in, at, image, v);
    if (address && value && inRam(*address))
        effects.store = {{*address, *value}};
}

// A jump or call through a memory operand.
void jumpThrough(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
                 Effects& effects) {
    if (in.target)
        return;  // the decoder knew it
    if (in.opcode.mode == Mode::Direct) {
        effects.target = operandAddress(in, at, image, v);
        return;
    }
    if (in.opcode.mode != Mode::Indexed)
        return;
    const Indexed x = indexedOperand(in, at, v);
    if (x.indirect) {
        if (x.tableBase)
            effects.table = x.tableBase;
        else if (x.address && inRam(*x.address))
            effects.ramVector = x.address;
        else if (x.address)
            effects.target = imageWord(image, *x.address);
    } else if (x.entryTable) {
        effects.table = x.entryTable;
    } else {
        effects.target = x.address;
    }
}

// TFR/EXG register codes: D X Y U S PC, then A B CC DP from 8.
constexpr std::uint8_t kCodePc = 0x5;
bool isWide(std::uint8_t code) {
    return code < 8;
}

std::optional<std::uint16_t> readPair(const KnownValues& v, std::uint8_t code, std::uint16_t pc) {
    switch (code) {
    case 0x0: return getD(v);
    case 0x1: return v.get(R::X);
    case 0x2: return v.get(R::Y);
    case 0x3: return v.get(R::U);
    case 0x4: return v.get(R::S);
    case kCodePc: return pc;
    case 0x8: return v.get(R::A);
    case 0x9: return v.get(R::B);
    case 0xB: return v.get(R::DP);
    default: return std::nullopt;  // CC is not tracked
    }
}

// Writing PC is the caller's business: it becomes the target.
void writePair(KnownValues& v, std::uint8_t code, std::optional<std::uint16_t> value) {
    switch (code) {
    case 0x0: setD(v, value); break;
    case 0x1: v.set(R::X, value); break;
    case 0x2: v.set(R::Y, value); break;
    case 0x3: v.set(R::U, value); break;
    case 0x4: changeS(v, value); break;
    case 0x8: v.set(R::A, value); break;
    case 0x9: v.set(R::B, value); break;
    case 0xB: v.set(R::DP, value); break;
    default: break;
    }
}

void transfer(const Instruction& in, std::uint8_t pair, bool exchange, KnownValues& v, Effects& effects) {
    const std::uint8_t from = pair >> 4;
    const std::uint8_t to = pair & 0xF;
    const bool sameSize = isWide(from) == isWide(to);
    const auto fromValue = sameSize ? readPair(v, from, in.nextAddress()) : std::nullopt;
    const auto toValue = sameSize ? readPair(v, to, in.nextAddress()) : std::nullopt;
    if (to == kCodePc)
        effects.target = fromValue;
    else
        writePair(v, to, fromValue);
    if (exchange) {
        if (from == kCodePc)
            effects.target = toValue;
        else
            writePair(v, from, toValue);
    }
}

// PSHS/PSHU/PULS/PULU register list bits, bit 0 first.
constexpr std::uint8_t kListCc = 0x01, kListA = 0x02, kListB = 0x04, kListDp = 0x08, kListX = 0x10,
                       kListY = 0x20, kListOther = 0x40, kListPc = 0x80;

int listBytes(std::uint8_t list) {
    int bytes = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (list & (1 << bit))
            bytes += bit < 4 ? 1 : 2;
    return bytes;
}

void push(const Instruction& in, std::uint8_t list, bool onS, KnownValues& v) {
    const Register sp = onS ? R::S : R::U;
    const auto pointer = v.get(sp);
    const std::optional<std::uint16_t> moved =
        pointer ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*pointer - listBytes(list)))
                : std::nullopt;
    if (!onS) {
        v.set(R::U, moved);
        if (list & kListOther)
            v.forget(R::StackTop);  // PSHU S: S itself is unchanged, its value pushed
        return;
    }
    // The first word on top: pushed last, the lowest register in the list.
    std::optional<std::uint16_t> top;
    if ((list & (kListCc | kListA | kListB | kListDp)) == 0) {
        if (list & kListX)
            top = v.get(R::X);
        else if (list & kListY)
            top = v.get(R::Y);
        else if (list & kListOther)
            top = v.get(R::U);
        else if (list & kListPc)
            top = in.nextAddress();
    } else if ((list & (kListCc | kListA | kListB)) == (kListA | kListB)) {
        top = getD(v);
    }
    v.set(R::S, moved);
    v.set(R::StackTop, top);
}

void pull(std::uint8_t list, bool onS, std::span<const std::uint8_t> image, KnownValues& v,
          Effects& effects) {
    const Register sp = onS ? R::S : R::U;
    const auto pointer = v.get(sp);
    const auto top = onS ? v.get(R::StackTop) : std::nullopt;
    // Readable only from the image's fixed bytes, or the first word from
    // the tracked top of the S stack.
    const bool fromImage = pointer && *pointer + listBytes(list) <= static_cast<int>(image.size());
    std::uint32_t at = pointer.value_or(0);
    int pulled = 0;
    const auto next8 = [&]() -> std::optional<std::uint16_t> {
        const auto b = fromImage ? imageByte(image, at) : std::nullopt;
        at += 1;
        pulled += 1;
        return b ? std::optional<std::uint16_t>(*b) : std::nullopt;
    };
    const auto next16 = [&]() -> std::optional<std::uint16_t> {
        std::optional<std::uint16_t> w = fromImage ? imageWord(image, at) : pulled == 0 ? top : std::nullopt;
        at += 2;
        pulled += 2;
        return w;
    };
    std::optional<std::uint16_t> otherStack;
    if (list & kListCc)
        next8();
    if (list & kListA)
        v.set(R::A, next8());
    if (list & kListB)
        v.set(R::B, next8());
    if (list & kListDp)
        v.set(R::DP, next8());
    if (list & kListX)
        v.set(R::X, next16());
    if (list & kListY)
        v.set(R::Y, next16());
    if (list & kListOther)
        otherStack = next16();
    if (list & kListPc)
        effects.target = next16();
    const std::optional<std::uint16_t> moved =
        pointer ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*pointer + pulled)) : std::nullopt;
    if (onS) {
        changeS(v, moved);
        if (list & kListOther)
            v.set(R::U, otherStack);
    } else {
        v.set(R::U, moved);
        if (list & kListOther)
            changeS(v, otherStack);
    }
}

constexpr std::uint8_t kJsrDirect = 0x9D, kJsrIndexed = 0xAD, kJsrExtended = 0xBD;

Effects trackPage1(const Instruction& in, std::span<const std::uint8_t> image, KnownValues& v) {
    Effects effects;
    const std::uint8_t op = in.bytes[0];
    const std::size_t at = 1;
    const std::uint8_t hi = op >> 4;
    const std::uint8_t lo = op & 0xF;
    bool table = false;
    if (op == 0x0E || op == 0x6E || op == 0x7E || op == kJsrDirect || op == kJsrIndexed ||
        op == kJsrExtended) {
        jumpThrough(in, at, image, v, effects);
    } else if (hi == 0x0 || hi == 0x6 || hi == 0x7) {
        touchOperand(in, at, v);  // memory only
    } else if (op == 0x19) {
        v.forget(R::A);       // DAA
    } else if (op == 0x1D) {  // SEX
        const auto b = v.get(R::B);
        v.set(R::A, b ? std::optional<std::uint16_t>((*b & 0x80) ? 0xFF : 0x00) : std::nullopt);
    } else if (op == 0x1E || op == 0x1F) {
        transfer(in, in.bytes[1], op == 0x1E, v, effects);
    } else if (op >= 0x30 && op <= 0x33) {  // LEAX LEAY LEAS LEAU
        const Indexed x = indexedOperand(in, at, v);
        const auto address = x.indirect && x.address ? imageWord(image, *x.address) : x.address;
        if (op == 0x30)
            v.set(R::X, address);
        else if (op == 0x31)
            v.set(R::Y, address);
        else if (op == 0x32)
            changeS(v, address);
        else
            v.set(R::U, address);
    } else if (op == 0x34 || op == 0x36) {
        push(in, in.bytes[1], op == 0x34, v);
    } else if (op == 0x35 || op == 0x37) {
        pull(in.bytes[1], op == 0x35, image, v, effects);
    } else if (op == 0x39) {  // RTS
        effects.target = v.get(R::StackTop);
    } else if (op == 0x3A) {  // ABX
        const auto x = v.get(R::X);
        const auto b = v.get(R::B);
        v.set(R::X,
              x && b ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*x + *b)) : std::nullopt);
    } else if (op == 0x3D) {  // MUL
        setD(v, std::nullopt);
    } else if (hi == 0x4 || hi == 0x5) {
        const Register r = hi == 0x4 ? R::A : R::B;
        if (lo == 0xF)
            v.set(r, std::uint16_t{0});  // CLR
        else if (lo != 0xD)
            v.forget(r);  // all but TST change it
    } else if (hi >= 0x8) {
        const bool isA = hi < 0xC;
        const Register acc = isA ? R::A : R::B;
        switch (lo) {
        case 0x1:
        case 0x5: touchOperand(in, at, v); break;  // CMP, BIT
        case 0x3:                                  // SUBD, ADDD
            touchOperand(in, at, v);
            setD(v, std::nullopt);
            break;
        case 0x6: v.set(acc, load8(in, at, image, v)); break;
        case 0x7: touchOperand(in, at, v); break;  // byte stores are not kept
        case 0xC:
            if (isA)
                touchOperand(in, at, v);  // CMPX
            else
                setD(v, load16(in, at, image, v, R::A, table));  // LDD
            break;
        case 0xD:
            if (op == 0x8D)
                break;                                    // BSR: the decoder knows the target
            store16(in, at, image, v, getD(v), effects);  // STD
            break;
        case 0xE: {
            const Register r = isA ? R::X : R::U;
            const auto value = load16(in, at, image, v, r, table);
            if (!table)
                v.set(r, value);
            break;
        }
        case 0xF: {
            const Register r = isA ? R::X : R::U;
            const auto value = v.get(r);
            store16(in, at, image, v, value, effects);
            break;
        }
        default:
            touchOperand(in, at, v);
            v.forget(acc);
            break;
        }
    }
    return effects;
}

Effects trackPage2(const Instruction& in, std::span<const std::uint8_t> image, KnownValues& v) {
    Effects effects;
    const std::uint8_t op = in.bytes[1];
    const std::size_t at = 2;
    const std::uint8_t lo = op & 0xF;
    bool table = false;
    if (op < 0x80)
        return effects;  // long branches and SWI2
    if (lo == 0xE) {
        const Register r = op >= 0xC0 ? R::S : R::Y;
        const auto value = load16(in, at, image, v, r, table);
        if (r == R::S)
            changeS(v, table ? std::nullopt : value);
        else if (!table)
            v.set(r, value);
    } else if (lo == 0xF) {
        const auto value = v.get(op >= 0xC0 ? R::S : R::Y);
        store16(in, at, image, v, value, effects);
    } else {
        touchOperand(in, at, v);  // CMPD, CMPY
    }
    return effects;
}

}  // namespace

bool KnownValues::meet(const KnownValues& other) {
    std::uint8_t agreed = known & other.known & static_cast<std::uint8_t>(~(tableEntry ^ other.tableEntry));
    for (std::size_t r = 0; r < kTrackedRegisters; ++r)
        if (value[r] != other.value[r])
            agreed &= static_cast<std::uint8_t>(~(1u << r));
    if (agreed == known)
        return false;
    known = agreed;
    tableEntry &= agreed;
    return true;
}

Effects track(const Instruction& in, std::span<const std::uint8_t> image, KnownValues& values) {
    if (in.status != Status::Decoded)
        return {};
    Effects effects;
    if (in.bytes[0] == kPage2Prefix)
        effects = trackPage2(in, image, values);
    else if (in.bytes[0] == kPage3Prefix)
        touchOperand(in, 2, values);  // CMPU, CMPS, SWI3: nothing tracked changes
    else
        effects = trackPage1(in, image, values);
    if (in.flow == Flow::Call) {
        // The return address is pushed for the callee.
        const auto s = values.get(Register::S);
        values.set(Register::S,
                   s ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*s - 2)) : std::nullopt);
        values.set(Register::StackTop, in.nextAddress());
    }
    return effects;
}

}  // namespace romfix::disasm
