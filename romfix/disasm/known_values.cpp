#include "romfix/disasm/known_values.h"

#include "romfix/disasm/opcode_map.h"

#include <algorithm>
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

// Changing S moves the top of the stack.
void changeS(KnownValues& v, const std::optional<std::uint16_t>& s) {
    if (s.has_value())
        v.set(R::S, s.value());
    else
        v.forget(R::S);
    v.forget(R::StackTop);
    v.leaveFrame();
}

// The offset of an n,S operand from S, when it is a constant and not
// indirect: where a stack slot is read or written.
std::optional<int> stackOffset(const Instruction& in, std::size_t at) {
    if (in.opcode.mode != Mode::Indexed)
        return std::nullopt;
    const Postbyte& post = decodePostbyte(in.bytes[at]);
    if (post.indirect || post.base != CpuRegister::S)
        return std::nullopt;
    switch (post.form) {
    case IndexForm::NoOffset: return 0;
    case IndexForm::Offset5: return post.offset5;
    case IndexForm::Offset8: return static_cast<std::int8_t>(in.bytes[at + 1]);
    case IndexForm::Offset16:
        return static_cast<std::int16_t>(
            static_cast<std::uint16_t>(in.bytes[at + 1] << 8 | in.bytes[at + 2]));
    default: return std::nullopt;
    }
}

// A write of width bytes to memory through an indexed operand: a word
// stored to a stack slot is kept (value, when known), a slot written
// over is forgotten, and so is the slot at a write through any other
// pointer, which may point into the stack.
void writeMemory(const Instruction& in, std::size_t at, KnownValues& v, int width,
                 std::optional<std::uint16_t> value) {
    if (!v.hasFrame() || in.opcode.mode != Mode::Indexed)
        return;
    const auto offset = stackOffset(in, at);
    const auto frame = v.frameOffset();
    if (!offset || !frame) {
        v.dropSlot();
        return;
    }
    const int slot = *frame + *offset;
    if (width == 2 && value)
        v.setSlot(slot, *value);
    else if (v.hasSlot() && slot < v.slotAt + 2 && v.slotAt < slot + width)
        v.dropSlot();
}

// The word kept in the stack slot an n,S operand reads, if any.
std::optional<std::uint16_t> stackSlotWord(const Instruction& in, std::size_t at, const KnownValues& v) {
    if (!v.hasSlot() || !v.hasFrame())
        return std::nullopt;
    const auto offset = stackOffset(in, at);
    if (!offset || v.frameS + *offset != v.slotAt)
        return std::nullopt;
    return v.slotWord;
}

// The bits of the tracked registers reg stands for: D is A and B, and S
// carries the top of its stack with it.
constexpr std::uint8_t trackedBits(CpuRegister reg) {
    using enum CpuRegister;
    const auto bit = [](Register r) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(r)); };
    switch (reg) {
    case A: return bit(R::A);
    case B: return bit(R::B);
    case D: return bit(R::A) | bit(R::B);
    case DP: return bit(R::DP);
    case X: return bit(R::X);
    case Y: return bit(R::Y);
    case U: return bit(R::U);
    case S: return bit(R::S) | bit(R::StackTop);
    default: return 0;  // CC and PC are not tracked
    }
}

// An index or stack register: X, Y, U or S.
Register pointerRegister(CpuRegister reg) {
    switch (reg) {
    case CpuRegister::Y: return R::Y;
    case CpuRegister::U: return R::U;
    case CpuRegister::S: return R::S;
    default: return R::X;
    }
}

// pc is the value PC reads as: the address behind the instruction.
std::optional<std::uint16_t> readRegister(const KnownValues& v, CpuRegister reg, std::uint16_t pc) {
    switch (reg) {
    case CpuRegister::A: return v.get(R::A);
    case CpuRegister::B: return v.get(R::B);
    case CpuRegister::D: return getD(v);
    case CpuRegister::DP: return v.get(R::DP);
    case CpuRegister::X: return v.get(R::X);
    case CpuRegister::Y: return v.get(R::Y);
    case CpuRegister::U: return v.get(R::U);
    case CpuRegister::S: return v.get(R::S);
    case CpuRegister::PC: return pc;
    default: return std::nullopt;  // CC is not tracked
    }
}

// Writing PC is the caller's business: it becomes the target.
[[gnu::always_inline]] inline void writeRegister(KnownValues& v, CpuRegister reg,
                                                 std::optional<std::uint16_t> value) {
    switch (reg) {
    case CpuRegister::A: v.set(R::A, value); break;
    case CpuRegister::B: v.set(R::B, value); break;
    case CpuRegister::D: setD(v, value); break;
    case CpuRegister::DP: v.set(R::DP, value); break;
    case CpuRegister::X: v.set(R::X, value); break;
    case CpuRegister::Y: v.set(R::Y, value); break;
    case CpuRegister::U: v.set(R::U, value); break;
    case CpuRegister::S: changeS(v, value); break;
    default: break;
    }
}

void changeIndex(KnownValues& v, Register r, int delta) {
    const auto frame = r == R::S ? v.frameOffset() : std::nullopt;
    const std::int8_t slot = v.slotAt;
    const auto old = v.get(r);
    if (!old)
        v.forget(r);  // a constant plus an unknown index stays no constant either
    else
        v.set(r, static_cast<std::uint16_t>(*old + delta));
    if (r == R::S) {
        v.forget(R::StackTop);
        v.moveFrame(frame, delta, slot);
    }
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
        RamWord,     // ,R with R holding a word loaded from this RAM cell
        PlusIndex,   // this constant plus an index not known: n,R of an unknown R
    };

    bool indirect = false;
    // For TableBase: the accumulator's largest value when a mask bounds it.
    std::optional<std::uint8_t> last;
    TableShape shape;  // for TableBase, EntryTable and PlusIndex

    void set(Kind kind, std::optional<std::uint16_t> value) {
        if (value) {
            m_kind = kind;
            m_value = *value;
        }
    }
    std::optional<std::uint16_t> address() const { return get(Kind::Address); }
    std::optional<std::uint16_t> tableBase() const { return get(Kind::TableBase); }
    std::optional<std::uint16_t> entryTable() const { return get(Kind::EntryTable); }
    std::optional<std::uint16_t> ramWord() const { return get(Kind::RamWord); }
    std::optional<std::uint16_t> plusIndex() const { return get(Kind::PlusIndex); }

private:
    std::optional<std::uint16_t> get(Kind kind) const {
        return m_kind == kind ? std::optional<std::uint16_t>(m_value) : std::nullopt;
    }

    Kind m_kind = Kind::Unknown;
    std::uint16_t m_value = 0;
};

Indexed indexedOperand(const Instruction& in, std::size_t at, KnownValues& v) {
    const Postbyte& post = decodePostbyte(in.bytes[at]);
    const std::uint8_t* n = &in.bytes[at + 1];
    const Register r = pointerRegister(post.base);
    const auto base = v.get(r);
    Indexed out;
    out.indirect = post.indirect;
    const auto offsetFrom = [&](int offset) {
        if (base)
            out.set(Indexed::Kind::Address, static_cast<std::uint16_t>(*base + offset));
        else if (offset == 0 && v.tableOf(r)) {
            out.set(Indexed::Kind::EntryTable, v.tableOf(r));
            out.last = v.entryLastOf(r);
        } else if (offset == 0 && v.ramCellOf(r))
            out.set(Indexed::Kind::RamWord, v.ramCellOf(r));
        else if (const auto constant = v.plusIndexOf(r))
            out.set(Indexed::Kind::PlusIndex, static_cast<std::uint16_t>(*constant + offset));
        out.shape = v.shapeOf(r);
    };
    switch (post.form) {
    case IndexForm::Offset5: offsetFrom(post.offset5); break;
    case IndexForm::NoOffset: offsetFrom(0); break;
    case IndexForm::Offset8: offsetFrom(static_cast<std::int8_t>(n[0])); break;
    case IndexForm::Offset16: {
        // A 16-bit offset from a register not known names the constant it
        // adds the register to.
        const auto offset = static_cast<std::int16_t>(word(n[0], n[1]));
        offsetFrom(offset);
        if (!v.known || !(v.known & (1u << static_cast<unsigned>(r))))
            out.set(Indexed::Kind::PlusIndex, word(n[0], n[1]));
        break;
    }
    case IndexForm::Increment1:
    case IndexForm::Increment2:
        out.set(Indexed::Kind::Address, base);
        changeIndex(v, r, post.step);
        break;
    case IndexForm::Decrement1:
    case IndexForm::Decrement2:
        changeIndex(v, r, post.step);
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
        if (base && index) {
            out.set(Indexed::Kind::Address, static_cast<std::uint16_t>(*base + *index));
        } else if (const auto field = post.form == IndexForm::AccumB ? v.plusIndexOf(R::B) : std::nullopt;
                   base && field && *field < 8) {
            // B,U behind INCB of an index: the word behind the record's
            // first bytes, records of those bytes and the word.
            out.set(Indexed::Kind::TableBase, static_cast<std::uint16_t>(*base + *field));
            out.shape.stride = static_cast<std::uint8_t>(*field + 2);
        } else if (base) {
            out.set(Indexed::Kind::TableBase, base);
            // D behind MUL of a known factor: records of that size.
            if (const auto b =
                    post.form == IndexForm::AccumD && !v.get(R::A) ? v.boundOf(R::B) : std::nullopt;
                b && *b >> 8 >= 2)
                out.shape.stride = static_cast<std::uint8_t>(*b >> 8);
        }
        // A bound below $80 keeps the signed A or B off the negative offsets.
        const auto largest = post.form == IndexForm::AccumA   ? v.boundOf(R::A)
                             : post.form == IndexForm::AccumB ? v.boundOf(R::B)
                                                              : std::nullopt;
        if (base && largest && *largest < 0x80)
            out.last = static_cast<std::uint8_t>(*largest);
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
    const Postbyte& post = decodePostbyte(in.bytes[at]);
    if (post.step != 0)
        changeIndex(v, pointerRegister(post.base), post.step);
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
            if (x.last)
                v.setBoundedTableEntry(into, *x.tableBase(), *x.last);
            else
                v.setTableEntry(into, *x.tableBase(), x.shape);
            table = true;
            return std::nullopt;
        }
        if (x.entryTable() && !x.indirect && !x.shape.through && (into == R::X || into == R::Y)) {
            // LDY ,X of an entry: the word it points at, two levels down.
            v.setTableEntry(into, *x.entryTable(), {x.shape.stride, true});
            table = true;
            return std::nullopt;
        }
        address = x.indirect && x.address() ? imageWord(image, *x.address()) : x.address();
    } else {
        address = operandAddress(in, at, image, v);
    }
    // A pointer loaded from RAM: the words stored there are known to the
    // walk, not here.
    if (address && inRam(*address) && into != R::A) {
        v.setRamWord(into, *address);
        table = true;
        return std::nullopt;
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

// A 16-bit store of reg, which may hold a table entry.
void storeRegister(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
                   CpuRegister reg, Effects& effects) {
    const bool pointer = reg == CpuRegister::X || reg == CpuRegister::Y || reg == CpuRegister::U;
    const auto table = pointer ? v.tableOf(pointerRegister(reg)) : std::nullopt;
    const auto value = readRegister(v, reg, in.nextAddress());
    const auto address = operandAddress(in, at, image, v);
    if (!address || !inRam(*address))
        return;
    if (value) {
        effects.store = {{*address, *value}};
    } else if (table) {
        effects.storeTableEntry = {{*address, *table}};
        effects.tableShape = v.shapeOf(pointerRegister(reg));
    }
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
        if (x.tableBase()) {
            effects.table = x.tableBase();
            effects.tableLast = x.last;
            effects.tableShape = x.shape;
        } else if (x.plusIndex()) {
            effects.table = x.plusIndex();  // JMP [$1121,X]: the offset is the table
            effects.tableShape = x.shape;
        } else if (x.address() && inRam(*x.address())) {
            effects.ramVector = x.address();
        } else if (x.address()) {
            effects.target = imageWord(image, *x.address());
        }
    } else if (x.entryTable()) {
        effects.table = x.entryTable();
        effects.tableShape = x.shape;
        effects.tableLast = x.last;  // LDX B,Y of a bounded B, then JMP ,X
    } else if (x.ramWord()) {
        effects.ramVector = x.ramWord();  // as through [cell]
    } else if (x.plusIndex()) {
        effects.target = x.plusIndex();  // straight-line code from the constant on
    } else if (x.tableBase()) {
        effects.ladder = x.tableBase();
    } else {
        effects.target = x.address();
    }
}

void transfer(const Instruction& in, std::uint8_t pair, bool exchange, KnownValues& v, Effects& effects) {
    const CpuRegister from = kPairRegisters[pair >> 4];
    const CpuRegister to = kPairRegisters[pair & 0xF];
    const bool sameSize = isWide(from) == isWide(to);
    const auto fromValue = sameSize ? readRegister(v, from, in.nextAddress()) : std::nullopt;
    const auto toValue = sameSize ? readRegister(v, to, in.nextAddress()) : std::nullopt;
    if (to == CpuRegister::PC)
        effects.target = fromValue;
    else
        writeRegister(v, to, fromValue);
    if (exchange) {
        if (from == CpuRegister::PC)
            effects.target = toValue;
        else
            writeRegister(v, from, toValue);
    }
}

// PSHS/PSHU/PULS/PULU register list bits, bit 0 first.
constexpr std::uint8_t kListCc = 0x01, kListA = 0x02, kListB = 0x04, kListDp = 0x08, kListX = 0x10,
                       kListY = 0x20, kListOther = kListOtherStack;

int listBytes(std::uint8_t list) {
    int bytes = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (list & (1 << bit))
            bytes += bit < 4 ? 1 : 2;
    return bytes;
}

// A push while a frame is kept: S moves down over the pushed bytes, a
// slot among them is forgotten; a push on U may write into the stack.
[[gnu::noinline]] void pushOverFrame(std::uint8_t list, bool onS, KnownValues& v) {
    const auto frame = v.frameOffset();
    if (!onS || !frame) {
        v.dropSlot();
        return;
    }
    const int bytes = listBytes(list);
    const int low = *frame - bytes;
    if (v.hasSlot() && low < v.slotAt + 2 && v.slotAt < *frame)
        v.dropSlot();
    v.moveFrame(frame, -bytes, v.slotAt);
}

void push(std::uint16_t nextAddress, std::uint8_t list, bool onS, KnownValues& v) {
    const Register sp = onS ? R::S : R::U;
    const auto pointer = v.get(sp);
    if (v.hasFrame())
        pushOverFrame(list, onS, v);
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
    const std::int8_t frameS = v.frameS;
    const std::int8_t slotAt = v.slotAt;
    if (pointer)
        v.set(R::S, moved);
    else
        v.forget(R::S);
    v.set(R::StackTop, top);
    v.frameS = frameS;  // pushOverFrame moved it already
    v.slotAt = slotAt;
}

void pull(std::uint8_t list, bool onS, std::span<const std::uint8_t> image, KnownValues& v,
          Effects& effects) {
    const Register sp = onS ? R::S : R::U;
    if (const auto cell = v.ramCellOf(sp); cell && (list & kListPc))
        effects.recordPull = Effects::RecordPull{*cell, list, onS};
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
    // A plain value and a test, as in push().
    const auto moved = static_cast<std::uint16_t>(pointer.value_or(0) + pulled);
    if (onS) {
        const auto frame = v.frameOffset();
        const std::int8_t slot = v.slotAt;
        if (pointer)
            changeS(v, moved);
        else
            changeS(v, std::nullopt);
        v.moveFrame(frame, pulled, slot);
        if (list & kListOther)
            v.set(R::U, otherStack);
    } else {
        if (pointer)
            v.set(R::U, moved);
        else
            v.forget(R::U);
        if (list & kListOther)
            changeS(v, otherStack);
    }
}

// A 16-bit load into reg: an entry of a table whose index is not known
// is kept as such in X, Y and U.
void load16Into(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
                CpuRegister reg) {
    if (v.hasSlot()) {
        if (const auto slot = stackSlotWord(in, at, v)) {
            writeRegister(v, reg, *slot);
            return;
        }
    }
    bool table = false;
    const Register into = reg == CpuRegister::D ? R::A : pointerRegister(reg);
    const auto value = load16(in, at, image, v, into, table);
    if (!table)
        writeRegister(v, reg, value);
    else if (reg == CpuRegister::D || (reg == CpuRegister::S && !v.ramCellOf(R::S)))
        writeRegister(v, reg, std::nullopt);
    else if (reg == CpuRegister::S)
        v.forget(R::StackTop);  // a stack pointer loaded from RAM
}

void lea(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image, KnownValues& v,
         CpuRegister reg) {
    const Indexed x = indexedOperand(in, at, v);
    const auto address = x.indirect && x.address() ? imageWord(image, *x.address()) : x.address();
    const auto frame = reg == CpuRegister::S ? v.frameOffset() : std::nullopt;
    const std::int8_t slot = v.slotAt;
    writeRegister(v, reg, address);
    if (frame)
        if (const auto offset = stackOffset(in, at))
            v.moveFrame(frame, *offset, slot);  // LEAS n,S
    if (!x.indirect && x.plusIndex() && reg != CpuRegister::S)
        v.setPlusIndex(pointerRegister(reg), *x.plusIndex());
    // LEAX D,X of a multiple of a record size: a record of the table at X.
    if (!x.indirect && x.tableBase() && x.shape.stride != 2 && reg != CpuRegister::S)
        v.setPlusIndex(pointerRegister(reg), *x.tableBase(), x.shape);
}

// ANDA/ANDB: an immediate mask bounds a value not known.
void mask(const Instruction& in, std::size_t at, KnownValues& v, CpuRegister reg) {
    const Register r = reg == CpuRegister::A ? R::A : R::B;
    if (in.opcode.mode != Mode::Immediate8) {
        touchOperand(in, at, v);
        v.forget(r);
        return;
    }
    const std::uint8_t m = in.bytes[at];
    if (const auto known = v.get(r))
        v.set(r, static_cast<std::uint16_t>(*known & m));
    else if (const auto largest = v.boundOf(r))
        v.setBound(r, static_cast<std::uint16_t>(std::min<unsigned>(*largest, m)));
    else
        v.setBound(r, m);
}

// MUL: a known factor of 2 to 9 and one not known make D a multiple of it.
void multiply(KnownValues& v) {
    const auto a = v.get(R::A);
    const auto b = v.get(R::B);
    if (a && b) {
        setD(v, static_cast<std::uint16_t>(*a * *b));
        return;
    }
    const auto factor = a ? a : b;
    v.forget(R::A);
    v.forget(R::B);
    if (factor && *factor >= 2 && *factor <= 9)
        v.setBound(R::B, static_cast<std::uint16_t>(*factor << 8 | 0xFF));
}

// INCB: of an index not known, that index plus one, as a record's field
// behind its first byte is read (LDA B,U; INCB; JSR [B,U]).
void increment(KnownValues& v, CpuRegister reg) {
    const Register r = reg == CpuRegister::A ? R::A : R::B;
    if (const auto known = v.get(r))
        v.set(r, static_cast<std::uint16_t>((*known + 1) & 0xFF));
    else if (const auto field = v.plusIndexOf(r); r == R::B && field)
        v.setPlusIndex(r, static_cast<std::uint16_t>(*field + 1));
    else if (r == R::B && !v.kindOf(r))
        v.setPlusIndex(r, 1);
    else
        v.forget(r);
}

// The operand of an immediate mode as a value.
std::uint16_t immediate(const Instruction& in, std::size_t at) {
    return in.opcode.mode == Mode::Immediate16 ? word(in.bytes[at], in.bytes[at + 1]) : in.bytes[at];
}

// Most traced instructions only forget registers or load a constant: those
// are done here, without the frame the general cases need. False for the
// rest.
bool applySimple(const Instruction& in, std::size_t at, KnownValues& v) {
    const Opcode& op = in.opcode;
    switch (op.effect) {
    case Effect::Keeps:
    case Effect::Changes:
        if (op.mode == Mode::Indexed)
            return false;  // may step its index register
        v.forget(trackedBits(op.reg));
        return true;
    case Effect::JumpThrough: return in.target.has_value();  // the decoder knew it: nothing to add
    case Effect::Clear: writeRegister(v, op.reg, std::uint16_t{0}); return true;
    case Effect::Load:
        if (op.mode != Mode::Immediate8 && op.mode != Mode::Immediate16)
            return false;
        writeRegister(v, op.reg, immediate(in, at));
        return true;
    default: return false;
    }
}

// The return address of a call, pushed for the callee. Out of line, as
// apply() below.
[[gnu::noinline]] void pushReturnAddress(std::uint16_t returnAddress, KnownValues& values) {
    const auto s = values.get(Register::S);
    values.set(Register::S,
               s ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*s - 2)) : std::nullopt);
    values.set(Register::StackTop, returnAddress);
    values.enterFrame();  // the callee's slots are counted from here
}

// Kept out of line: its frame would cost the simple cases too.
[[gnu::noinline]] void apply(const Instruction& in, std::size_t at, std::span<const std::uint8_t> image,
                             KnownValues& v, Effects& effects) {
    const Opcode& op = in.opcode;
    switch (op.effect) {
    case Effect::Keeps:
    case Effect::Changes:
        if (op.reg == CpuRegister::None)
            writeMemory(in, at, v, 1, std::nullopt);  // NEG, CLR, INC ... of memory
        touchOperand(in, at, v);
        v.forget(trackedBits(op.reg));
        break;
    case Effect::ChangesAll: v.forget(std::uint8_t{0xFF}); break;
    case Effect::Clear: writeRegister(v, op.reg, std::uint16_t{0}); break;
    case Effect::Load:
        if (isWide(op.reg))
            load16Into(in, at, image, v, op.reg);
        else
            writeRegister(v, op.reg, load8(in, at, image, v));
        break;
    case Effect::Store:
        writeMemory(in, at, v, isWide(op.reg) ? 2 : 1,
                    isWide(op.reg) ? readRegister(v, op.reg, in.nextAddress()) : std::nullopt);
        if (isWide(op.reg))
            storeRegister(in, at, image, v, op.reg, effects);
        else
            touchOperand(in, at, v);  // byte stores are not kept
        break;
    case Effect::LoadAddress: lea(in, at, image, v, op.reg); break;
    case Effect::Push: push(in.nextAddress(), in.bytes[at], op.reg == CpuRegister::S, v); break;
    case Effect::Pull: pull(in.bytes[at], op.reg == CpuRegister::S, image, v, effects); break;
    case Effect::Transfer: transfer(in, in.bytes[at], false, v, effects); break;
    case Effect::Exchange: transfer(in, in.bytes[at], true, v, effects); break;
    case Effect::SignExtend: {
        const auto b = v.get(R::B);
        v.set(R::A, b ? std::optional<std::uint16_t>((*b & 0x80) ? 0xFF : 0x00) : std::nullopt);
        break;
    }
    case Effect::AddB: {
        const auto x = v.get(R::X);
        const auto b = v.get(R::B);
        v.set(R::X,
              x && b ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*x + *b)) : std::nullopt);
        break;
    }
    case Effect::ToStackTop:
        effects.target = v.get(R::StackTop);
        v.leaveFrame();  // back in the caller
        break;
    case Effect::JumpThrough: jumpThrough(in, at, image, v, effects); break;
    case Effect::Mask: mask(in, at, v, op.reg); break;
    case Effect::Multiply: multiply(v); break;
    case Effect::Increment: increment(v, op.reg); break;
    case Effect::ShiftLeft: {
        const Register r = op.reg == CpuRegister::A ? R::A : R::B;
        if (const auto known = v.get(r))
            v.set(r, static_cast<std::uint16_t>((*known << 1) & 0xFF));
        else if (const auto largest = v.boundOf(r); largest && *largest < 0x80)
            v.setBound(r, static_cast<std::uint16_t>(*largest << 1));
        else
            v.forget(r);
        break;
    }
    }
}

}  // namespace

// For each set of registers (one bit a register), the two-bit fields of
// kinds that belong to them: B, X, Y and U have one each.
constexpr auto kKindMasks = [] {
    std::array<std::uint16_t, 256> masks{};
    constexpr std::array<std::pair<unsigned, unsigned>, 4> fields{
        {{1, 0}, {3, 2}, {4, 4}, {5, 6}}};  // register, its field's shift
    for (unsigned bits = 0; bits < masks.size(); ++bits)
        for (const auto& [r, at] : fields)
            if (bits & (1u << r))
                masks[bits] = static_cast<std::uint16_t>(masks[bits] | 3u << at);
    return masks;
}();

bool KnownValues::meetFrame(const KnownValues& other) {
    const std::int8_t frameBefore = frameS;
    const std::int8_t slotBefore = slotAt;
    if (frameS != other.frameS)
        leaveFrame();
    else if (hasSlot() && (slotAt != other.slotAt || slotWord != other.slotWord))
        dropSlot();
    return frameS != frameBefore || slotAt != slotBefore;
}

bool KnownValues::meet(const KnownValues& other) {
    std::uint8_t agreed = known & other.known;
    bool changed = agreed != known;
    if (hasFrame())
        changed |= meetFrame(other);
    if (((special | other.special) & agreed) == 0) {
        // Plain values only, the common case.
        for (std::uint8_t left = agreed; left != 0; left &= static_cast<std::uint8_t>(left - 1)) {
            const int r = std::countr_zero(left);
            if (value[static_cast<std::size_t>(r)] != other.value[static_cast<std::size_t>(r)])
                agreed &= static_cast<std::uint8_t>(~(1u << r));
        }
        changed |= agreed != (known & other.known);
        known = agreed;
        special &= agreed;
        return changed;
    }
    // Only the registers both know are compared: at most a few at a join.
    for (std::uint8_t left = agreed; left != 0; left &= static_cast<std::uint8_t>(left - 1)) {
        const auto r = static_cast<Register>(std::countr_zero(left));
        const auto i = static_cast<std::size_t>(r);
        const auto mine = kindOf(r);
        const auto theirs = other.kindOf(r);
        if (mine == theirs) {
            // Records of another size: neither table is read.
            if (value[i] != other.value[i] || shapeOf(r) != other.shapeOf(r)) {
                agreed &= static_cast<std::uint8_t>(~bit(r));
                changed = true;
            }
        } else if (mine == Kind::TableEntry && !theirs) {
            // The table entry stays: the known value may be one of its words.
        } else if (theirs == Kind::TableEntry && !mine) {
            setTableEntry(r, other.value[i], other.shapeOf(r));
            changed = true;
        } else {
            agreed &= static_cast<std::uint8_t>(~bit(r));
            changed = true;
        }
    }
    if ((kinds >> 8) != (other.kinds >> 8) && (kinds >> 8) != 0) {
        kinds &= 0xFF;  // the table is read as words, unbounded
        changed = true;
    }
    known = agreed;
    special &= agreed;
    return changed;
}

// X and Y: the registers a table's shape is kept for.
constexpr std::uint8_t kShapedRegisters = 0x08 | 0x10;

bool KnownValues::sameKinds(const KnownValues& other) const {
    const std::uint16_t kindMask = kKindMasks[special];
    if ((kinds & kindMask) != (other.kinds & kindMask))
        return false;
    return (special & kShapedRegisters) == 0 || (kinds >> 8) == (other.kinds >> 8);
}

std::optional<std::uint16_t> pullFromImage(std::uint8_t list, bool onS, std::span<const std::uint8_t> image,
                                           KnownValues& values) {
    Effects effects;
    pull(list, onS, image, values, effects);
    return effects.target;
}

Effects track(const Instruction& in, std::span<const std::uint8_t> image, KnownValues& values) {
    // One result object, returned from every exit, so that it is built in
    // the caller's place: a copy would read it back before its pieces land.
    Effects effects;
    if (in.status != Status::Decoded)
        return effects;
    const std::uint8_t first = in.bytes[0];
    const std::size_t at = first == kPage2Prefix || first == kPage3Prefix ? 2 : 1;
    if (!applySimple(in, at, values))
        apply(in, at, image, values, effects);
    if (in.flow == Flow::Call)
        pushReturnAddress(in.nextAddress(), values);
    return effects;
}

namespace {

// What quickTrack does to the values.
enum class QuickAction : std::uint8_t {
    Forget,  // the registers in the operand
    PushS,
    PushU,
    Set,  // the register `reg` to the operand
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
    CpuRegister reg = CpuRegister::None;  // for Set
    bool clears = false;                  // Set to 0, not to the operand
    bool pcrOnly = false;  // LEA: taken for n,PCR without indirection, its length the postbyte's
};

// The opcode's record, from the same map cell decode() and track() read;
// nothing for the operands that need more than their own bytes (indexed
// but LEA n,PCR, pulls, register pairs, loads from memory, word stores,
// jumps through the direct page) and the effects that read other registers.
QuickOpcode quickOpcode(const Opcode& opcode, std::uint8_t opcodeBytes) {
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
        if (opcode.effect != Effect::Push)
            return out;  // a pull reads the stack
        operand = 1;
        break;
    case Mode::Indexed:
        if (opcode.effect != Effect::LoadAddress)
            return out;
        operand = 1;  // the postbyte; the offset bytes behind it are counted when read
        out.pcrOnly = true;
        break;
    case Mode::RegisterPair: return out;
    }
    const bool immediate = opcode.mode == Mode::Immediate8 || opcode.mode == Mode::Immediate16;
    switch (opcode.effect) {
    case Effect::Keeps:
    case Effect::Changes: out.forgets = trackedBits(opcode.reg); break;
    case Effect::ChangesAll: out.forgets = 0xFF; break;
    case Effect::Clear:
        out.action = QuickAction::Set;
        out.clears = true;
        break;
    case Effect::Load:
        if (!immediate)
            return out;  // reads memory
        out.action = QuickAction::Set;
        break;
    case Effect::Store:
        if (isWide(opcode.reg))
            return out;  // a word stored may be called through later
        break;           // byte stores are not kept
    case Effect::LoadAddress: out.action = QuickAction::Set; break;
    case Effect::Push:
        out.action = opcode.reg == CpuRegister::S ? QuickAction::PushS : QuickAction::PushU;
        break;
    case Effect::JumpThrough:
        if (opcode.mode != Mode::Extended)
            return out;  // the direct page: the target needs the values
        break;
    default: return out;
    }
    out.reg = opcode.reg;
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
        for (unsigned op = 0; op < 256; ++op) {
            opcodes[op] = quickOpcode(kPage1Opcodes[op], 1);
            opcodes[256 + op] = quickOpcode(kPage2Opcodes[op], 2);
            opcodes[512 + op] = quickOpcode(kPage3Opcodes[op], 2);
        }
    }
};

const QuickTable kQuickTable;

// LEA n,PCR: the address it names. Out of line: inlined, its registers
// would be saved and restored on every quickDecode().
[[gnu::noinline]] bool quickLeaPcr(const QuickOpcode& op, const std::uint8_t* at, std::size_t left,
                                   std::int32_t offset, QuickInstruction& out) {
    const std::uint8_t* postbyte = at + op.length - 1;
    const Postbyte& post = decodePostbyte(*postbyte);
    if (post.indirect || post.base != CpuRegister::PC)
        return false;
    const std::size_t length = op.length + post.extraBytes;
    if (length > left)
        return false;
    out.length = static_cast<std::uint8_t>(length);
    out.flow = op.flow;
    out.hasTarget = false;
    out.action = static_cast<std::uint8_t>(op.action);
    out.reg = op.reg;
    out.operand = pcrAddress(post, postbyte + 1, static_cast<std::uint16_t>(offset + length));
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
    out.reg = op.reg;
    out.operand = op.action == QuickAction::Forget ? op.forgets : op.clears ? std::uint16_t{0} : value;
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
    case QuickAction::Set: writeRegister(values, in.reg, in.operand); break;
    case QuickAction::PushS:
    case QuickAction::PushU:
        push(static_cast<std::uint16_t>(offset + in.length), static_cast<std::uint8_t>(in.operand),
             static_cast<QuickAction>(in.action) == QuickAction::PushS, values);
        break;
    }
    if (in.flow == Flow::Call)
        pushReturnAddress(static_cast<std::uint16_t>(offset + in.length), values);
}

}  // namespace romfix::disasm
