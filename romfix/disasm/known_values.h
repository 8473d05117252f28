#pragma once
// What a traced path knows of the 6809's registers at one instruction, and
// how one instruction changes that knowledge.
//
// A register is known when the path set it from a constant: an immediate
// load, LEA of a known address (n,PCR included), a load from an address
// inside the image (whose bytes are fixed), CLR, TFR/EXG of a known value,
// or a pull from a known stack pointer inside the image. Any other change
// makes it unknown. The word on top of the S stack is tracked too, so that
// RTS after PSHS of a known value returns to it. An index register may hold
// instead an entry, index unknown, of a table at a known base, or a word
// loaded from a known RAM cell: the walk knows the words stored there; or a
// known constant plus an index that is not known (LEAY $0BA8,Y of an
// unknown Y), jumped through into the code at the constant; or, in A and B,
// a value not known but at most a constant (behind ANDB #$3F), which bounds
// a table indexed by it. A table entry or constant plus index in X, Y or U
// carries the shape of the table (its record size, and whether the entry is
// read through once more: LDY ,X of an entry), and B behind MUL of a known
// factor says that D is an unknown multiple of it, or B is an index not
// known plus a constant (INCB).

#include "romfix/disasm/decoder.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace romfix::disasm {

enum class Register : std::uint8_t { A, B, DP, X, Y, U, S, StackTop };
inline constexpr std::size_t kTrackedRegisters = 8;

// The RAM cells whose stored words the walk keeps.
inline constexpr std::uint16_t kRamStart = 0xC800;
inline constexpr std::uint16_t kRamEnd = 0xCC00;  // one past the last cell

// How a table's records are laid out: the record size, and whether each
// record's word points at the word that names the code (two levels).
struct TableShape {
    std::uint8_t stride = 2;
    bool through = false;
    bool operator==(const TableShape&) const = default;
};

struct KnownValues {
    // What a register known holds when it is not its own value.
    enum class Kind : std::uint8_t {
        TableEntry,  // an entry, index unknown, of the table at value
        RamWord,     // a word loaded from the RAM cell at value
        PlusIndex,   // value plus an index not known; in B, an index not known plus value (INCB)
        Bound,       // a value not known, at most value (A and B); in B, a value above $FF
                     // says D is an unknown multiple of value >> 8 (MUL)
    };

    // No initializers: the walk keeps one for every byte of an image and
    // sets each when its instruction is first reached.
    std::array<std::uint16_t, kTrackedRegisters> value;  // meaningful where known
    std::uint8_t known;                                  // one bit a register
    std::uint8_t special;  // one bit a register: value is not its own, kinds says what it is
    // Bits 0-7: a Kind, two bits each, for B, X, Y and U in special (A can
    // only be a Bound, S a RamWord). Bits 8-15: the shape of the table
    // whose entry X or Y holds (bit 8: which one), when it is not two-byte
    // words read once: bit 9 clear, the stride and through in bits 10-13;
    // bit 9 set, the largest byte offset of a bounded index over two in
    // bits 10-15. Packed: the walk keeps one for every byte.
    std::uint16_t kinds;
    // Inside a callee walked from its call: S as an offset from S at the
    // callee's entry (frameS, kNoFrame when not followed), and one word
    // stored to a stack slot (slotWord at slotAt from the entry S, slotAt
    // kNoSlot when none). S itself is usually not known, so the slot is
    // kept relative to the entry, never at a made-up address.
    std::uint16_t slotWord;
    std::int8_t frameS;
    std::int8_t slotAt;
    static constexpr std::int8_t kNoFrame = -128;
    static constexpr std::int8_t kNoSlot = -128;

    static KnownValues none() {
        KnownValues v;
        v.value.fill(0);
        v.known = 0;
        v.special = 0;
        v.kinds = 0;
        v.slotWord = 0;
        v.frameS = kNoFrame;
        v.slotAt = kNoSlot;
        return v;
    }

    // S at a callee's entry: offset 0, no slot kept.
    void enterFrame() {
        frameS = 0;
        slotAt = kNoSlot;
    }
    void leaveFrame() {
        frameS = kNoFrame;
        slotAt = kNoSlot;
    }
    bool hasFrame() const { return frameS != kNoFrame; }
    bool hasSlot() const { return slotAt != kNoSlot; }
    void dropSlot() { slotAt = kNoSlot; }
    void setSlot(int at, std::uint16_t word) {
        if (at <= kNoSlot || at > 127) {
            dropSlot();
            return;
        }
        slotAt = static_cast<std::int8_t>(at);
        slotWord = word;
    }
    std::optional<int> frameOffset() const { return hasFrame() ? std::optional<int>(frameS) : std::nullopt; }
    // S moved by delta from where it was (offset was frameOffset() and
    // slot slotAt before): a slot below S now is forgotten, as an interrupt
    // may write there.
    void moveFrame(std::optional<int> offset, int delta, std::int8_t slot) {
        const int moved = offset.value_or(0) + delta;
        if (!offset || moved <= kNoFrame || moved > 127) {
            leaveFrame();
            return;
        }
        frameS = static_cast<std::int8_t>(moved);
        slotAt = slot >= frameS ? slot : kNoSlot;
    }

    std::optional<std::uint16_t> get(Register r) const {
        return known & bit(r) && !(special & bit(r)) ? std::optional<std::uint16_t>(at(r)) : std::nullopt;
    }
    std::optional<Kind> kindOf(Register r) const {
        if (!(special & bit(r)))
            return std::nullopt;
        switch (r) {
        case Register::A: return Kind::Bound;
        case Register::S: return Kind::RamWord;
        default: return static_cast<Kind>(kinds >> kindShift(r) & 3);
        }
    }
    std::optional<std::uint16_t> tableOf(Register r) const { return of(r, Kind::TableEntry); }
    std::optional<std::uint16_t> ramCellOf(Register r) const { return of(r, Kind::RamWord); }
    std::optional<std::uint16_t> plusIndexOf(Register r) const { return of(r, Kind::PlusIndex); }
    std::optional<std::uint16_t> boundOf(Register r) const { return of(r, Kind::Bound); }

    void set(Register r, std::uint16_t v) {
        at(r) = v;
        known |= bit(r);
        special &= static_cast<std::uint8_t>(~bit(r));
    }
    void set(Register r, std::optional<std::uint16_t> v) { v ? set(r, *v) : forget(r); }
    // A kind a register cannot hold (a table entry in A or S) forgets it.
    void setSpecial(Register r, Kind kind, std::uint16_t v, TableShape shape = {}) {
        setSpecialShaped(r, kind, v, isWords(shape) ? 0u : kShapeOwnLayout | packLayout(shape) << 2);
    }
    // An entry of the table at base, the index at most last bytes in.
    void setBoundedTableEntry(Register r, std::uint16_t base, std::uint8_t last) {
        setSpecialShaped(r, Kind::TableEntry, base, kShapeBound | static_cast<unsigned>(last >> 1) << 2);
    }
    // The largest byte offset of the table whose entry r holds, when a
    // bounded index loaded it: odd, as whole words are read below it.
    std::optional<std::uint8_t> entryLastOf(Register r) const {
        const unsigned shape = shapeBits(r);
        if (!(shape & kShapeBound) || !tableOf(r))
            return std::nullopt;
        return static_cast<std::uint8_t>((shape >> 2) * 2 + 1);
    }
    // The shape kept with a table entry or constant plus index in X or Y.
    TableShape shapeOf(Register r) const {
        const unsigned shape = shapeBits(r);
        if (!(shape & kShapeOwnLayout) || (shape & kShapeBound) || !(special & bit(r)))
            return TableShape{};
        return {static_cast<std::uint8_t>((shape >> 2 & 7) + 2), (shape >> 5 & 1) != 0};
    }
    void setTableEntry(Register r, std::uint16_t base, TableShape shape = {}) {
        setSpecial(r, Kind::TableEntry, base, shape);
    }
    void setRamWord(Register r, std::uint16_t cell) { setSpecial(r, Kind::RamWord, cell); }
    void setPlusIndex(Register r, std::uint16_t constant, TableShape shape = {}) {
        setSpecial(r, Kind::PlusIndex, constant, shape);
    }
    void setBound(Register r, std::uint16_t largest) { setSpecial(r, Kind::Bound, largest); }
    void forget(Register r) { forget(bit(r)); }
    // Forgets every register whose bit (1 << Register) is set.
    void forget(std::uint8_t registers) {
        known &= static_cast<std::uint8_t>(~registers);
        special &= static_cast<std::uint8_t>(~registers);
        if (registers & bit(Register::S))
            leaveFrame();  // S changed in a way not followed
    }

    // Keeps only what both paths agree on, where a table entry meeting a
    // known value stays the table entry; true when this changed.
    bool meet(const KnownValues& other);
    // The same registers known, each the same way. Inline: the walk asks
    // at every instruction it meets again.
    bool sameAs(const KnownValues& other) const {
        if (known != other.known || special != other.special || (special != 0 && !sameKinds(other)) ||
            frameS != other.frameS || (hasFrame() && !sameFrame(other)))
            return false;
        for (std::uint8_t left = known; left != 0; left &= static_cast<std::uint8_t>(left - 1)) {
            const auto r = static_cast<std::size_t>(std::countr_zero(left));
            if (value[r] != other.value[r])
                return false;
        }
        return true;
    }

private:
    // The kinds of the registers in special, which both have.
    bool sameKinds(const KnownValues& other) const;
    // The frame offsets and the slot, which both keep.
    bool sameFrame(const KnownValues& other) const {
        return slotAt == other.slotAt && (!hasSlot() || slotWord == other.slotWord);
    }
    // Keeps only the frame both paths agree on; true when this changed.
    bool meetFrame(const KnownValues& other);
    // The shape byte, shifted down: bit 0 Y (clear: X), bit 1 a bound.
    static constexpr unsigned kShapeOwnLayout = 0x100;  // a marker, never stored
    static constexpr unsigned kShapeBound = 0x02;

    static std::uint8_t bit(Register r) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(r)); }
    static unsigned kindShift(Register r) {
        switch (r) {
        case Register::X: return 2;
        case Register::Y: return 4;
        case Register::U: return 6;
        default: return 0;  // B
        }
    }
    static bool isWords(TableShape s) { return s.stride == 2 && !s.through; }
    static unsigned packLayout(TableShape s) {
        return static_cast<unsigned>((s.stride - 2) & 7) | (s.through ? 8u : 0u);
    }
    // The shape byte when it belongs to r (X or Y), with kShapeOwnLayout
    // for a layout; 0 otherwise.
    unsigned shapeBits(Register r) const {
        if (r != Register::X && r != Register::Y)
            return 0;
        const unsigned shape = kinds >> 8;
        if (shape == 0 || (shape & 1) != (r == Register::Y ? 1u : 0u))
            return 0;
        return shape & kShapeBound ? shape : shape | kShapeOwnLayout;
    }
    // shape: kShapeOwnLayout and a layout, or kShapeBound and a bound, in
    // bits 2 and up; 0 for words read once.
    void setSpecialShaped(Register r, Kind kind, std::uint16_t v, unsigned shape) {
        if ((r == Register::A && kind != Kind::Bound) || (r == Register::S && kind != Kind::RamWord) ||
            r == Register::DP || r == Register::StackTop) {
            forget(r);
            return;
        }
        set(r, v);
        special |= bit(r);
        if (r != Register::A && r != Register::S) {
            const unsigned at = kindShift(r);
            kinds = static_cast<std::uint16_t>((kinds & ~(3u << at)) | static_cast<unsigned>(kind) << at);
        }
        if (r != Register::X && r != Register::Y)
            return;
        const unsigned owner = r == Register::Y ? 1u : 0u;
        if (shape != 0)
            kinds = static_cast<std::uint16_t>((kinds & 0xFF) | ((shape & 0xFF) | owner) << 8);
        else if (shapeBits(r) != 0)
            kinds &= 0xFF;  // this register's shape: words read once now
    }
    std::optional<std::uint16_t> of(Register r, Kind kind) const {
        return kindOf(r) == kind ? std::optional<std::uint16_t>(at(r)) : std::nullopt;
    }
    std::uint16_t& at(Register r) { return value[static_cast<std::size_t>(r)]; }
    std::uint16_t at(Register r) const { return value[static_cast<std::size_t>(r)]; }
};

// The walk keeps one for every byte of an image: a larger one costs it
// speed.
static_assert(sizeof(KnownValues) == 24);

// Destinations and stores that known values reveal for one instruction.
struct Effects {
    std::optional<std::uint16_t> target;  // a jump, call or return to this address
    std::optional<std::uint16_t> table;   // a jump or call through the table of words at this base
    TableShape tableShape;                // of table, and of storeTableEntry's table
    // The largest byte offset into the table, when a mask bounds the index.
    std::optional<std::uint8_t> tableLast;
    std::optional<std::uint16_t> ramVector;  // a jump or call through the word in this RAM cell
    std::optional<std::pair<std::uint16_t, std::uint16_t>> store;  // a known word stored: cell, value
    // An entry, index unknown, of the table at a known base stored: cell, base.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> storeTableEntry;
    // A pull of PC from a stack pointer loaded from a RAM cell: a record
    // at each word stored there.
    struct RecordPull {
        std::uint16_t cell;
        std::uint8_t list;  // PSHS/PULS or PSHU/PULU register list
        bool onS;
    };
    std::optional<RecordPull> recordPull;
    // A jump into code at this base plus an accumulator not known (JMP
    // A,U): the code there, and each rung of a ladder of BRA there.
    std::optional<std::uint16_t> ladder;
};

// The walk's quick step, for the instructions that only forget registers,
// load a constant or branch, jump or call to a known address (most of those
// traced): what decode() and track() give for them, from one small record
// per opcode worked out from the same opcode map cells. None of them
// reveals anything for Effects.
struct QuickInstruction {
    std::uint8_t length;
    Flow flow;
    bool hasTarget;
    std::uint8_t action;  // what it does to the values, as quickTrack reads it
    CpuRegister reg;      // the register it sets, if it sets one
    std::uint16_t target;
    std::uint16_t operand;  // the immediate value, or the registers to forget
    bool endsPath() const { return flow == Flow::Jump || flow == Flow::Return || flow == Flow::End; }
};

// Reads the instruction at offset, which lies inside the image, into out;
// false when it is not one of them or runs past the image end. Through out
// and not returned: the fields packed into a returned value cost more than
// the rest of the step.
bool quickDecode(std::span<const std::uint8_t> image, std::int32_t offset, QuickInstruction& out);
// As track() for the instruction quickDecode read at offset.
void quickTrack(const QuickInstruction& in, std::int32_t offset, KnownValues& values);

// A pull of list from the stack on S (onS) or U, whose pointer values hold,
// from the image: values then hold what is known behind it; the pulled PC,
// when it is in the list and known.
std::optional<std::uint16_t> pullFromImage(std::uint8_t list, bool onS, std::span<const std::uint8_t> image,
                                           KnownValues& values);

// Applies a decoded instruction to values, which then hold what is known
// behind it (for a call: at its target, with the return address on top of
// the stack). image holds the bytes at addresses 0 to its size.
Effects track(const Instruction& in, std::span<const std::uint8_t> image, KnownValues& values);

}  // namespace romfix::disasm
