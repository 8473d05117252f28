#include "romfix/disasm/known_values.h"

#include "romfix/disasm/opcode_map.h"

#include <bit>
#include <initializer_list>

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

// Where an indexed operand points, before indirection. At most one of the
// three is known, so it is one value and its kind: a few plain bytes that
// the compiler passes in a register (a struct of optionals is copied through
// the stack piece by piece, and that stalls every indexed instruction).
class Indexed {
public:
    enum class Kind : std::uint8_t {
        Unknown,
        Address,
        TableBase,   // base known, accumulator index unknown
        EntryTable,  // ,R with R holding an entry of this table
    };

    bool indirect = false;

    void set(Kind kind, std::optional<std::uint16_t> value) {
        if (value) {
            m_kind = kind;
            m_value = *value;
        }
    }
    std::optional<std::uint16_t> address() const { return get(Kind::Address); }
    std::optional<std::uint16_t> tableBase() const { return get(Kind::TableBase); }
    std::optional<std::uint16_t> entryTable() const { return get(Kind::EntryTable); }

private:
    std::optional<std::uint16_t> get(Kind kind) const {
        return m_kind == kind ? std::optional<std::uint16_t>(m_value) : std::nullopt;
    }

    Kind m_kind = Kind::Unknown;
    std::uint16_t m_value = 0;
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
            out.set(Indexed::Kind::Address, static_cast<std::uint16_t>(*base + offset));
        else if (offset == 0)
            out.set(Indexed::Kind::EntryTable, v.tableOf(r));
    };
    switch (post.form) {
    case IndexForm::Offset5: offsetFrom(post.offset5); break;
    case IndexForm::NoOffset: offsetFrom(0); break;
    case IndexForm::Offset8: offsetFrom(static_cast<std::int8_t>(n[0])); break;
    case IndexForm::Offset16: offsetFrom(static_cast<std::int16_t>(word(n[0], n[1]))); break;
    case IndexForm::Increment1:
    case IndexForm::Increment2:
        out.set(Indexed::Kind::Address, base);
        changeIndex(v, r, post.form == IndexForm::Increment1 ? 1 : 2);
        break;
    case IndexForm::Decrement1:
    case IndexForm::Decrement2:
        changeIndex(v, r, post.form == IndexForm::Decrement1 ? -1 : -2);
        out.set(Indexed::Kind::Address, v.get(r));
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
            out.set(Indexed::Kind::Address, static_cast<std::uint16_t>(*base + *index));
        else if (base)
            out.set(Indexed::Kind::TableBase, base);
        break;
    }
    case IndexForm::Pcr8:
    case IndexForm::Pcr16: out.set(Indexed::Kind::Address, in.relativeAddress); break;
    case IndexForm::Extended: out.set(Indexed::Kind::Address, word(n[0], n[1])); break;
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
        if (!x.address() || !x.indirect)
            return x.address();
        return imageWord(image, *x.address());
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
        if (x.tableBase() && !x.indirect) {
            v.setTableEntry(into, *x.tableBase());
            table = true;
            return std::nullopt;
        }
        address = x.indirect && x.address() ? imageWord(image, *x.address()) : x.address();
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
        if (x.tableBase())
            effects.table = x.tableBase();
        else if (x.address() && inRam(*x.address()))
            effects.ramVector = x.address();
        else if (x.address())
            effects.target = imageWord(image, *x.address());
    } else if (x.entryTable()) {
        effects.table = x.entryTable();
    } else {
        effects.target = x.address();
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

void push(std::uint16_t nextAddress, std::uint8_t list, bool onS, KnownValues& v) {
    const Register sp = onS ? R::S : R::U;
    const auto pointer = v.get(sp);
    // A plain value and a test, not an optional: inlined, GCC cannot tell
    // that an empty one is never read.
    const auto moved = static_cast<std::uint16_t>(pointer.value_or(0) - listBytes(list));
    if (!onS) {
        if (pointer)
            v.set(R::U, moved);
        else
            v.forget(R::U);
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
            top = nextAddress;
    } else if ((list & (kListCc | kListA | kListB)) == (kListA | kListB)) {
        top = getD(v);
    }
    if (pointer)
        v.set(R::S, moved);
    else
        v.forget(R::S);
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

// What an instruction does to the tracked registers. Most opcodes only
// forget registers (an ALU result, a read-modify-write of memory); the rest
// name the handling they need.
enum class Action : std::uint8_t {
    Forget,       // ,R+ ,R++ ,-R ,--R of the operand, then forget `forgets`
    JumpThrough,  // JMP/JSR through a memory operand
    Sex,          // A from the sign of B
    Transfer,     // TFR
    Exchange,     // EXG
    LeaX,
    LeaY,
    LeaS,
    LeaU,
    PushS,
    PushU,
    PullS,
    PullU,
    Return,  // RTS: to the tracked top of the stack
    Abx,
    ClearA,
    ClearB,
    LoadA,
    LoadB,
    LoadD,
    LoadX,
    LoadU,
    LoadY,
    LoadS,
    StoreD,
    StoreX,
    StoreU,
    StoreY,
    StoreS,
};

struct OpcodeEffect {
    Action action = Action::Forget;
    std::uint8_t forgets = 0;  // register bits, for Action::Forget
};

constexpr std::uint8_t bits(std::initializer_list<Register> registers) {
    std::uint8_t b = 0;
    for (const Register r : registers)
        b |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(r));
    return b;
}

constexpr std::uint8_t kJsrDirect = 0x9D, kJsrIndexed = 0xAD, kJsrExtended = 0xBD;

// Page 1 by the opcode's nibbles: the high one picks the group, the low one
// the operation within it.
constexpr OpcodeEffect page1Effect(std::uint8_t op) {
    const std::uint8_t hi = op >> 4;
    const std::uint8_t lo = op & 0xF;
    using enum Action;
    if (op == 0x0E || op == 0x6E || op == 0x7E || op == kJsrDirect || op == kJsrIndexed || op == kJsrExtended)
        return {JumpThrough};
    if (hi == 0x0 || hi == 0x6 || hi == 0x7)
        return {Forget};  // memory only
    switch (op) {
    case 0x19: return {Forget, bits({R::A})};  // DAA
    case 0x1D: return {Sex};
    case 0x1E: return {Exchange};
    case 0x1F: return {Transfer};
    case 0x30: return {LeaX};
    case 0x31: return {LeaY};
    case 0x32: return {LeaS};
    case 0x33: return {LeaU};
    case 0x34: return {PushS};
    case 0x35: return {PullS};
    case 0x36: return {PushU};
    case 0x37: return {PullU};
    case 0x39: return {Return};
    case 0x3A: return {Abx};
    case 0x3D: return {Forget, bits({R::A, R::B})};  // MUL
    case 0x8D: return {Forget};                      // BSR: the decoder knows the target
    default: break;
    }
    if (hi == 0x4 || hi == 0x5) {  // inherent on A or B
        const Register r = hi == 0x4 ? R::A : R::B;
        if (lo == 0xF)
            return {r == R::A ? ClearA : ClearB};
        return {Forget, lo == 0xD ? std::uint8_t{0} : bits({r})};  // all but TST change it
    }
    if (hi < 0x8)
        return {Forget};  // branches, and what reads no register we track
    const bool isA = hi < 0xC;
    switch (lo) {
    case 0x1:
    case 0x5: return {Forget};                                          // CMP, BIT
    case 0x3: return {Forget, bits({R::A, R::B})};                      // SUBD, ADDD
    case 0x6: return {isA ? LoadA : LoadB};                             // LDA, LDB
    case 0x7: return {Forget};                                          // byte stores are not kept
    case 0xC: return isA ? OpcodeEffect{Forget} : OpcodeEffect{LoadD};  // CMPX, LDD
    case 0xD: return {StoreD};                                          // STD (BSR above)
    case 0xE: return {isA ? LoadX : LoadU};
    case 0xF: return {isA ? StoreX : StoreU};
    default: return {Forget, bits({isA ? R::A : R::B})};
    }
}

// Page 2: below 0x80 long branches and SWI2.
constexpr OpcodeEffect page2Effect(std::uint8_t op) {
    if (op < 0x80)
        return {Action::Forget};
    switch (op & 0xF) {
    case 0xE: return {op >= 0xC0 ? Action::LoadS : Action::LoadY};
    case 0xF: return {op >= 0xC0 ? Action::StoreS : Action::StoreY};
    default: return {Action::Forget};  // CMPD, CMPY
    }
}

template <typename Rule>
constexpr std::array<OpcodeEffect, 256> effectTable(Rule rule) {
    std::array<OpcodeEffect, 256> table{};
    for (unsigned op = 0; op < table.size(); ++op)
        table[op] = rule(static_cast<std::uint8_t>(op));
    return table;
}

// Looked up for every instruction the walk traces, so worked out once.
constexpr auto kPage1Effects = effectTable(page1Effect);
constexpr auto kPage2Effects = effectTable(page2Effect);

void load16Into(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
                Register r) {
    bool table = false;
    const auto value = load16(in, at, image, v, r, table);
    if (r == R::S)
        changeS(v, table ? std::nullopt : value);
    else if (!table)
        v.set(r, value);
}

void lea(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
         Register r) {
    const Indexed x = indexedOperand(in, at, v);
    const auto address = x.indirect && x.address() ? imageWord(image, *x.address()) : x.address();
    if (r == R::S)
        changeS(v, address);
    else
        v.set(r, address);
}

// Most traced instructions only forget registers or load a constant: those
// are done here, without the frame the general cases need. False for the
// rest.
bool applySimple(const OpcodeEffect& effect, const Instruction& in, std::size_t at, KnownValues& v) {
    const Mode mode = in.opcode.mode;
    const std::uint8_t* operand = &in.bytes[at];
    switch (effect.action) {
    case Action::Forget:
        if (mode == Mode::Indexed)
            return false;  // may step its index register
        v.forget(effect.forgets);
        return true;
    case Action::JumpThrough: return in.target.has_value();  // the decoder knew it: nothing to add
    case Action::ClearA: v.set(R::A, std::uint16_t{0}); return true;
    case Action::ClearB: v.set(R::B, std::uint16_t{0}); return true;
    default: break;
    }
    if (mode == Mode::Immediate8) {
        switch (effect.action) {
        case Action::LoadA: v.set(R::A, operand[0]); return true;
        case Action::LoadB: v.set(R::B, operand[0]); return true;
        default: return false;
        }
    }
    if (mode == Mode::Immediate16) {
        const std::uint16_t value = word(operand[0], operand[1]);
        switch (effect.action) {
        case Action::LoadD: setD(v, value); return true;
        case Action::LoadX: v.set(R::X, value); return true;
        case Action::LoadU: v.set(R::U, value); return true;
        case Action::LoadY: v.set(R::Y, value); return true;
        case Action::LoadS: changeS(v, value); return true;
        default: return false;
        }
    }
    return false;
}

// The return address of a call, pushed for the callee. Out of line, as
// apply() below.
[[gnu::noinline]] void pushReturnAddress(std::uint16_t returnAddress, KnownValues& values) {
    const auto s = values.get(Register::S);
    values.set(Register::S,
               s ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*s - 2)) : std::nullopt);
    values.set(Register::StackTop, returnAddress);
}

// Kept out of line: its frame would cost the simple cases too.
[[gnu::noinline]] void apply(const OpcodeEffect& effect, const Instruction& in, std::size_t at,
                             std::span<const std::uint8_t> image, KnownValues& v, Effects& effects) {
    switch (effect.action) {
    case Action::Forget:
        touchOperand(in, at, v);
        v.forget(effect.forgets);
        break;
    case Action::JumpThrough: jumpThrough(in, at, image, v, effects); break;
    case Action::Sex: {
        const auto b = v.get(R::B);
        v.set(R::A, b ? std::optional<std::uint16_t>((*b & 0x80) ? 0xFF : 0x00) : std::nullopt);
        break;
    }
    case Action::Transfer: transfer(in, in.bytes[at], false, v, effects); break;
    case Action::Exchange: transfer(in, in.bytes[at], true, v, effects); break;
    case Action::LeaX: lea(in, at, image, v, R::X); break;
    case Action::LeaY: lea(in, at, image, v, R::Y); break;
    case Action::LeaS: lea(in, at, image, v, R::S); break;
    case Action::LeaU: lea(in, at, image, v, R::U); break;
    case Action::PushS: push(in.nextAddress(), in.bytes[at], true, v); break;
    case Action::PushU: push(in.nextAddress(), in.bytes[at], false, v); break;
    case Action::PullS: pull(in.bytes[at], true, image, v, effects); break;
    case Action::PullU: pull(in.bytes[at], false, image, v, effects); break;
    case Action::Return: effects.target = v.get(R::StackTop); break;
    case Action::Abx: {
        const auto x = v.get(R::X);
        const auto b = v.get(R::B);
        v.set(R::X,
              x && b ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*x + *b)) : std::nullopt);
        break;
    }
    case Action::ClearA: v.set(R::A, std::uint16_t{0}); break;
    case Action::ClearB: v.set(R::B, std::uint16_t{0}); break;
    case Action::LoadA: v.set(R::A, load8(in, at, image, v)); break;
    case Action::LoadB: v.set(R::B, load8(in, at, image, v)); break;
    case Action::LoadD: {
        bool table = false;
        setD(v, load16(in, at, image, v, R::A, table));
        break;
    }
    case Action::LoadX: load16Into(in, at, image, v, R::X); break;
    case Action::LoadU: load16Into(in, at, image, v, R::U); break;
    case Action::LoadY: load16Into(in, at, image, v, R::Y); break;
    case Action::LoadS: load16Into(in, at, image, v, R::S); break;
    case Action::StoreD: store16(in, at, image, v, getD(v), effects); break;
    case Action::StoreX: store16(in, at, image, v, v.get(R::X), effects); break;
    case Action::StoreU: store16(in, at, image, v, v.get(R::U), effects); break;
    case Action::StoreY: store16(in, at, image, v, v.get(R::Y), effects); break;
    case Action::StoreS: store16(in, at, image, v, v.get(R::S), effects); break;
    }
}

}  // namespace

bool KnownValues::meet(const KnownValues& other) {
    std::uint8_t agreed = known & other.known & static_cast<std::uint8_t>(~(tableEntry ^ other.tableEntry));
    // Only the registers both know are compared: at most a few at a join.
    for (std::uint8_t left = agreed; left != 0; left &= static_cast<std::uint8_t>(left - 1)) {
        const int r = std::countr_zero(left);
        if (value[static_cast<std::size_t>(r)] != other.value[static_cast<std::size_t>(r)])
            agreed &= static_cast<std::uint8_t>(~(1u << r));
    }
    if (agreed == known)
        return false;
    known = agreed;
    tableEntry &= agreed;
    return true;
}

Effects track(const Instruction& in, std::span<const std::uint8_t> image, KnownValues& values) {
    // One result object, returned from every exit, so that it is built in
    // the caller's place: a copy would read it back before its pieces land.
    Effects effects;
    if (in.status != Status::Decoded)
        return effects;
    const std::uint8_t first = in.bytes[0];
    const bool prefixed = first == kPage2Prefix || first == kPage3Prefix;
    // Page 3 (CMPU, CMPS, SWI3) changes nothing tracked but an index register.
    static constexpr OpcodeEffect kPage3Effect{};
    const OpcodeEffect& effect = first == kPage2Prefix   ? kPage2Effects[in.bytes[1]]
                                 : first == kPage3Prefix ? kPage3Effect
                                                         : kPage1Effects[first];
    const std::size_t at = prefixed ? 2 : 1;
    if (!applySimple(effect, in, at, values))
        apply(effect, in, at, image, values, effects);
    if (in.flow == Flow::Call)
        pushReturnAddress(in.nextAddress(), values);
    return effects;
}

namespace {

// What quickTrack does to the values.
enum class QuickAction : std::uint8_t {
    Forget,
    ClearA,
    ClearB,
    LoadA,
    LoadB,
    LoadD,
    LoadX,
    LoadU,
    LoadY,
    LoadS,
    PushS,
    PushU,
    LeaX,  // n,PCR only: the operand is the address
    LeaY,
    LeaS,
    LeaU,
};

// Where the target of a branch, jump or call comes from.
enum class QuickTarget : std::uint8_t { None, Relative8, Relative16, Extended };

// One opcode as the quick step reads it; length 0 where it does not apply.
struct QuickOpcode {
    std::uint8_t length = 0;
    Flow flow = Flow::Next;
    QuickAction action = QuickAction::Forget;
    QuickTarget target = QuickTarget::None;
    std::uint8_t forgets = 0;
    bool pcrOnly = false;  // LEA: taken for n,PCR without indirection, its length the postbyte's
};

// The opcode's record, from the same map cell and effect the full decode
// and track() use; nothing for the modes whose operand needs more than its
// bytes (indexed, register lists and pairs) and the effects that go beyond
// applySimple().
QuickOpcode quickOpcode(const Opcode& opcode, const OpcodeEffect& effect, std::uint8_t opcodeBytes) {
    QuickOpcode out;
    if (opcode.mnemonic.empty())
        return out;
    std::uint8_t operand = 0;
    switch (opcode.mode) {
    case Mode::Inherent: break;
    case Mode::Immediate8:
    case Mode::Direct:
    case Mode::Relative8: operand = 1; break;
    case Mode::Immediate16:
    case Mode::Extended:
    case Mode::Relative16: operand = 2; break;
    case Mode::RegistersS:
    case Mode::RegistersU:
        if (effect.action != Action::PushS && effect.action != Action::PushU)
            return out;  // a pull reads the stack
        operand = 1;
        break;
    case Mode::Indexed:
        if (effect.action < Action::LeaX || effect.action > Action::LeaU)
            return out;
        operand = 1;  // the postbyte; the offset bytes behind it are counted when read
        out.pcrOnly = true;
        break;
    default: return out;
    }
    using enum Action;
    switch (effect.action) {
    case PushS: out.action = QuickAction::PushS; break;
    case PushU: out.action = QuickAction::PushU; break;
    case LeaX: out.action = QuickAction::LeaX; break;
    case LeaY: out.action = QuickAction::LeaY; break;
    case LeaS: out.action = QuickAction::LeaS; break;
    case LeaU: out.action = QuickAction::LeaU; break;
    case Forget: out.action = QuickAction::Forget; break;
    case ClearA: out.action = QuickAction::ClearA; break;
    case ClearB: out.action = QuickAction::ClearB; break;
    case JumpThrough:
        if (opcode.mode != Mode::Extended)
            return out;  // the direct page: the target needs the values
        out.action = QuickAction::Forget;
        break;
    case LoadA:
    case LoadB:
        if (opcode.mode != Mode::Immediate8)
            return out;
        out.action = effect.action == LoadA ? QuickAction::LoadA : QuickAction::LoadB;
        break;
    case LoadD:
    case LoadX:
    case LoadU:
    case LoadY:
    case LoadS:
        if (opcode.mode != Mode::Immediate16)
            return out;
        out.action = effect.action == LoadD   ? QuickAction::LoadD
                     : effect.action == LoadX ? QuickAction::LoadX
                     : effect.action == LoadU ? QuickAction::LoadU
                     : effect.action == LoadY ? QuickAction::LoadY
                                              : QuickAction::LoadS;
        break;
    default: return out;
    }
    out.forgets = effect.forgets;
    out.flow = opcode.flow;
    if (out.flow == Flow::Branch || out.flow == Flow::Jump || out.flow == Flow::Call)
        out.target = opcode.mode == Mode::Relative8    ? QuickTarget::Relative8
                     : opcode.mode == Mode::Relative16 ? QuickTarget::Relative16
                     : opcode.mode == Mode::Extended   ? QuickTarget::Extended
                                                       : QuickTarget::None;
    out.length = static_cast<std::uint8_t>(opcodeBytes + operand);
    return out;
}

// All three pages, worked out once: page 1, then the opcodes behind 0x10,
// then those behind 0x11 (the prefixes' own cells on page 1 stay empty).
struct QuickTable {
    std::array<QuickOpcode, 3 * 256> opcodes{};

    QuickTable() {
        static constexpr OpcodeEffect kPage3Effect{};
        for (unsigned op = 0; op < 256; ++op) {
            opcodes[op] = quickOpcode(kPage1Opcodes[op], kPage1Effects[op], 1);
            opcodes[256 + op] = quickOpcode(kPage2Opcodes[op], kPage2Effects[op], 2);
            opcodes[512 + op] = quickOpcode(kPage3Opcodes[op], kPage3Effect, 2);
        }
    }
};

const QuickTable kQuickTable;

// LEA n,PCR: the address it names, from the address behind it.
bool quickLeaPcr(const QuickOpcode& op, const std::uint8_t* at, std::size_t left, std::int32_t offset,
                 QuickInstruction& out) {
    const std::uint8_t* postbyte = at + op.length - 1;
    const Postbyte& post = decodePostbyte(*postbyte);
    if (post.indirect || (post.form != IndexForm::Pcr8 && post.form != IndexForm::Pcr16))
        return false;
    const std::size_t length = op.length + post.extraBytes;
    if (length > left)
        return false;
    const auto next = static_cast<std::uint16_t>(offset + length);
    const std::uint16_t displacement = post.form == IndexForm::Pcr8
                                           ? static_cast<std::uint16_t>(static_cast<std::int8_t>(postbyte[1]))
                                           : word(postbyte[1], postbyte[2]);
    out.length = static_cast<std::uint8_t>(length);
    out.flow = op.flow;
    out.hasTarget = false;
    out.action = static_cast<std::uint8_t>(op.action);
    out.operand = static_cast<std::uint16_t>(next + displacement);
    return true;
}

}  // namespace

bool quickDecode(std::span<const std::uint8_t> image, std::int32_t offset, QuickInstruction& out) {
    const std::uint8_t* at = image.data() + offset;
    const std::size_t left = image.size() - static_cast<std::size_t>(offset);
    std::size_t index = at[0];
    std::size_t opcodeBytes = 1;
    if (index == kPage2Prefix || index == kPage3Prefix) {
        if (left < 2)
            return false;
        index = (index == kPage2Prefix ? 256u : 512u) + at[1];
        opcodeBytes = 2;
    }
    const QuickOpcode& op = kQuickTable.opcodes[index];
    if (op.length == 0 || op.length > left)
        return false;
    if (op.pcrOnly)
        return quickLeaPcr(op, at, left, offset, out);
    const std::uint8_t* operand = at + opcodeBytes;
    const std::size_t operandBytes = op.length - opcodeBytes;
    const std::uint16_t value = operandBytes == 2   ? word(operand[0], operand[1])
                                : operandBytes == 1 ? operand[0]
                                                    : std::uint16_t{0};
    const auto next = static_cast<std::uint16_t>(offset + op.length);
    out.length = op.length;
    out.flow = op.flow;
    out.action = static_cast<std::uint8_t>(op.action);
    out.operand = op.action == QuickAction::Forget ? op.forgets : value;
    switch (op.target) {
    case QuickTarget::None: break;
    case QuickTarget::Relative8:
        out.target = static_cast<std::uint16_t>(next + static_cast<std::int8_t>(value));
        break;
    case QuickTarget::Relative16: out.target = static_cast<std::uint16_t>(next + value); break;
    case QuickTarget::Extended: out.target = value; break;
    }
    out.hasTarget = op.target != QuickTarget::None;
    return true;
}

void quickTrack(const QuickInstruction& in, std::int32_t offset, KnownValues& values) {
    switch (static_cast<QuickAction>(in.action)) {
    case QuickAction::Forget: values.forget(static_cast<std::uint8_t>(in.operand)); break;
    case QuickAction::ClearA: values.set(R::A, std::uint16_t{0}); break;
    case QuickAction::ClearB: values.set(R::B, std::uint16_t{0}); break;
    case QuickAction::LoadA: values.set(R::A, in.operand); break;
    case QuickAction::LoadB: values.set(R::B, in.operand); break;
    case QuickAction::LoadD: setD(values, in.operand); break;
    case QuickAction::LoadX: values.set(R::X, in.operand); break;
    case QuickAction::LoadU: values.set(R::U, in.operand); break;
    case QuickAction::LoadY: values.set(R::Y, in.operand); break;
    case QuickAction::LoadS: changeS(values, in.operand); break;
    case QuickAction::PushS:
    case QuickAction::PushU:
        push(static_cast<std::uint16_t>(offset + in.length), static_cast<std::uint8_t>(in.operand),
             static_cast<QuickAction>(in.action) == QuickAction::PushS, values);
        break;
    case QuickAction::LeaX: values.set(R::X, in.operand); break;
    case QuickAction::LeaY: values.set(R::Y, in.operand); break;
    case QuickAction::LeaS: changeS(values, in.operand); break;
    case QuickAction::LeaU: values.set(R::U, in.operand); break;
    }
    if (in.flow == Flow::Call)
        pushReturnAddress(static_cast<std::uint16_t>(offset + in.length), values);
}

}  // namespace romfix::disasm
