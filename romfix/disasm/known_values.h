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
// a table indexed by it.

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

struct KnownValues {
    // What a register known holds when it is not its own value.
    enum class Kind : std::uint8_t {
        TableEntry,  // an entry, index unknown, of the table at value
        RamWord,     // a word loaded from the RAM cell at value
        PlusIndex,   // value plus an index not known
        Bound,       // a value not known, at most value (A and B)
    };

    // No initializers: the walk keeps one for every byte of an image and
    // sets each when its instruction is first reached.
    std::array<std::uint16_t, kTrackedRegisters> value;  // meaningful where known
    std::uint8_t known;                                  // one bit a register
    std::uint8_t special;  // one bit a register: value is not its own, kinds says what it is
    std::uint16_t kinds;   // two bits a register, a Kind, for those in special

    static KnownValues none() {
        KnownValues v;
        v.value.fill(0);
        v.known = 0;
        v.special = 0;
        v.kinds = 0;
        return v;
    }

    std::optional<std::uint16_t> get(Register r) const {
        return known & bit(r) && !(special & bit(r)) ? std::optional<std::uint16_t>(at(r)) : std::nullopt;
    }
    std::optional<Kind> kindOf(Register r) const {
        return special & bit(r) ? std::optional<Kind>(static_cast<Kind>(kinds >> shift(r) & 3))
                                : std::nullopt;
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
    void setSpecial(Register r, Kind kind, std::uint16_t v) {
        set(r, v);
        special |= bit(r);
        kinds =
            static_cast<std::uint16_t>((kinds & ~(3u << shift(r))) | static_cast<unsigned>(kind) << shift(r));
    }
    void setTableEntry(Register r, std::uint16_t base) { setSpecial(r, Kind::TableEntry, base); }
    void setRamWord(Register r, std::uint16_t cell) { setSpecial(r, Kind::RamWord, cell); }
    void setPlusIndex(Register r, std::uint16_t constant) { setSpecial(r, Kind::PlusIndex, constant); }
    void setBound(Register r, std::uint16_t largest) { setSpecial(r, Kind::Bound, largest); }
    void forget(Register r) { forget(bit(r)); }
    // Forgets every register whose bit (1 << Register) is set.
    void forget(std::uint8_t registers) {
        known &= static_cast<std::uint8_t>(~registers);
        special &= static_cast<std::uint8_t>(~registers);
    }

    // Keeps only what both paths agree on, where a table entry meeting a
    // known value stays the table entry; true when this changed.
    bool meet(const KnownValues& other);
    // The same registers known, each the same way. Inline: the walk asks
    // at every instruction it meets again.
    bool sameAs(const KnownValues& other) const {
        if (known != other.known || special != other.special || (special != 0 && !sameKinds(other)))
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
    static std::uint8_t bit(Register r) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(r)); }
    static unsigned shift(Register r) { return 2 * static_cast<unsigned>(r); }
    std::optional<std::uint16_t> of(Register r, Kind kind) const {
        return kindOf(r) == kind ? std::optional<std::uint16_t>(at(r)) : std::nullopt;
    }
    std::uint16_t& at(Register r) { return value[static_cast<std::size_t>(r)]; }
    std::uint16_t at(Register r) const { return value[static_cast<std::size_t>(r)]; }
};

// Destinations and stores that known values reveal for one instruction.
struct Effects {
    std::optional<std::uint16_t> target;  // a jump, call or return to this address
    std::optional<std::uint16_t> table;   // a jump or call through the table of words at this base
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
