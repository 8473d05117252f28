#include "romfix/disasm/code_walk.h"

#include "romfix/disasm/decoder.h"
#include "romfix/disasm/known_values.h"
#include "romfix/disasm/opcode_map.h"
#include "romfix/disasm/system_routines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace romfix::disasm {

double CodeWalk::coverage() const {
    const std::int32_t bytes = size() - std::max<std::int32_t>(m_headerEnd, 0);
    return bytes > 0 ? static_cast<double>(m_codeBytes) / bytes : 0.0;
}

namespace {

// How many instructions behind a table entry must decode for it to count.
constexpr int kEntryCheckInstructions = 4;
// Known words kept for one RAM cell; more are not followed.
constexpr std::size_t kWordsPerCell = 16;
// Values walked at one instruction, the stored ones included: more are
// joined into those stored.
constexpr std::size_t kMaxVariants = 8;
// How far the walk looks into a callee for its effect on DP.
constexpr int kMaxCalleeInstructions = 4096;
constexpr int kMaxCallDepth = 64;
constexpr std::uint8_t kBra = 0x20;
constexpr std::uint8_t kBhi = 0x22;  // LBHI behind the page 2 prefix
constexpr std::uint8_t kBcc = 0x24;  // LBCC behind the page 2 prefix
constexpr std::uint8_t kCmpaImmediate = 0x81;
constexpr std::uint8_t kCmpbImmediate = 0xC1;
// The DP bit of a PSHS/PULS register list.
constexpr std::uint8_t kListDp = 0x08;

// Offsets mapped to nonzero words, for the few offsets a walk keeps
// something for: open addressing in a table of a power of two.
class OffsetMap {
public:
    // 0 when offset holds nothing.
    std::uint32_t find(std::int32_t offset) const {
        if (m_slots.empty())
            return 0;
        for (std::size_t i = slot(offset);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].value == 0)
                return 0;
            if (m_slots[i].offset == offset)
                return m_slots[i].value;
        }
    }
    void set(std::int32_t offset, std::uint32_t value) {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        for (std::size_t i = slot(offset);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].value == 0) {
                m_slots[i] = {offset, value};
                ++m_used;
                return;
            }
            if (m_slots[i].offset == offset) {
                m_slots[i].value = value;
                return;
            }
        }
    }

private:
    struct Slot {
        std::int32_t offset = 0;
        std::uint32_t value = 0;
    };

    std::size_t slot(std::int32_t offset) const {
        return (static_cast<std::uint32_t>(offset) * 0x9E3779B1u >> 12) & (m_slots.size() - 1);
    }
    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
        m_used = 0;
        for (const Slot& s : old)
            if (s.value != 0)
                set(s.offset, s.value);
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

}  // namespace

class Walker {
public:
    Walker(std::span<const std::uint8_t> image, std::int32_t headerEnd, CodeWalk& walk)
        : m_image(image),
          m_walk(walk),
          m_first(std::max<std::int32_t>(headerEnd, 0)),
          m_end(std::min<std::int32_t>(static_cast<std::int32_t>(image.size()), kSystemRomStart)),
          m_gameCodeSize(static_cast<std::uint32_t>(std::max<std::int32_t>(m_end - m_first, 0))),
          m_values(new KnownValues[image.size()]),
          m_at(new Reached[image.size()]) {
        walk.m_flags.assign(image.size(), 0);
        walk.m_headerEnd = headerEnd;
        m_pending.reserve(256);
        // Both lists of value sites trade buffers: each starts with room
        // for the sites of a typical image, grown once at most.
        m_valueSites.reserve(256);
        m_sitesInUse.reserve(256);
    }

    void enter(std::int32_t offset) { follow(offset, KnownValues::none(), false, offset); }

    // An offset a trace logged: marked, and walked when it is game code.
    void enterExecuted(std::int32_t offset) {
        if (offset < 0 || offset >= m_walk.size())
            return;
        flags(offset) |= CodeWalk::kExecuted;
        enter(offset);
    }

    // Paths first; then what known values give, from the values that the
    // joins left; then the tables; again until nothing new appears.
    void run() {
        for (;;) {
            while (!m_pending.empty()) {
                const Pending next = m_pending.back();
                m_pending.pop_back();
                path(next);
            }
            if (!m_valueSites.empty()) {
                // Swapped, not moved: both lists keep what they allocated.
                m_sitesInUse.swap(m_valueSites);
                m_valueSites.clear();
                for (const ValueSite& site : m_sitesInUse)
                    useValues(site);
                continue;
            }
            if (m_tablesRead == m_tables.size())
                return;
            while (m_tablesRead < m_tables.size())
                readTable(m_tables[m_tablesRead++]);
        }
    }

    // The bytes behind the header end that instructions cover.
    void countCode() {
        static_assert(CodeWalk::kCode == 0x02);
        const std::uint8_t* flags = m_walk.m_flags.data();
        std::int32_t offset = m_first;
        std::int64_t count = 0;
        // Eight bytes at a time: the kCode bits shifted to bit 0 of each
        // byte, summed by the multiply.
        for (; offset + 8 <= m_walk.size(); offset += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, flags + offset, sizeof word);
            count +=
                static_cast<std::int64_t>((((word >> 1) & 0x0101010101010101u) * 0x0101010101010101u) >> 56);
        }
        for (; offset < m_walk.size(); ++offset)
            count += (flags[offset] >> 1) & 1;
        m_walk.m_codeBytes = static_cast<std::int32_t>(count);
    }

private:
    // The values first: path() reads them as a block right after the entry
    // is copied off the list, and at offset 0 that read lines up with the
    // copy's first store.
    struct Pending {
        KnownValues values;
        std::int32_t offset;
        bool derived;  // found from known values: checked before it is taken
        std::int32_t from;
        // Behind a call of this entry, values those at the call: walked once
        // the callee is, so that its effect on DP is known. -1 otherwise.
        std::int32_t behindCallOf = -1;
    };
    // What the walk keeps for an instruction it reached, set when first
    // reached (no initializers: one for every byte of the image).
    // (What is known there, from every path that joined, is kept apart in
    // m_values: the paths read the values, the looks at callees the rest.)
    struct Reached {
        std::uint32_t dpRegion;  // packed DpRegion when it is a callee looked at, 0 if not
        std::uint32_t lookedAt;  // the number of the last look at a callee that saw it
        // The instruction as a look at a callee reads it, not decoded again.
        std::uint16_t target;  // of a Branch, Jump or Call, when known
        std::uint8_t length;
        std::uint8_t step;  // a Step, with kStepWritesDp and kStepHasTarget
    };
    // Where an instruction goes, as a look at a callee follows it.
    enum class Step : std::uint8_t {
        Next,
        Branch,
        Jump,
        Call,
        Return,  // RTS, PULS with PC
        Leaves,  // RTI, SWI, PULU with PC, TFR/EXG into PC
    };
    static constexpr std::uint8_t kStepWritesDp = 0x10;
    static constexpr std::uint8_t kStepHasTarget = 0x20;

    // A table, not a switch: the walk asks for every new instruction.
    static std::uint8_t step(Flow flow, bool returns) {
        static constexpr std::array<Step, 6> kSteps{Step::Next, Step::Branch, Step::Jump,
                                                    Step::Call, Step::Leaves, Step::Leaves};
        static_assert(static_cast<int>(Flow::Next) == 0 && static_cast<int>(Flow::Branch) == 1 &&
                      static_cast<int>(Flow::Jump) == 2 && static_cast<int>(Flow::Call) == 3 &&
                      static_cast<int>(Flow::Return) == 4 && static_cast<int>(Flow::End) == 5);
        if (flow == Flow::Return && returns)
            return static_cast<std::uint8_t>(Step::Return);
        return static_cast<std::uint8_t>(kSteps[static_cast<std::size_t>(flow)]);
    }

    // None of the quick step's instructions writes DP or returns: RTI and
    // SWI leave.
    static Reached reached(const QuickInstruction& quick) {
        return {0, 0, quick.target, quick.length,
                static_cast<std::uint8_t>(step(quick.flow, false) | (quick.hasTarget ? kStepHasTarget : 0))};
    }

    static Reached reached(const Instruction& in) {
        const Opcode& op = in.opcode;
        const std::uint8_t operand = in.bytes[in.length - 1];
        bool writesDp = false;
        switch (op.effect) {
        case Effect::Transfer: writesDp = kPairRegisters[operand & 0xF] == CpuRegister::DP; break;
        case Effect::Exchange:
            writesDp = kPairRegisters[operand & 0xF] == CpuRegister::DP ||
                       kPairRegisters[operand >> 4] == CpuRegister::DP;
            break;
        case Effect::Pull: writesDp = (operand & kListDp) != 0; break;
        default: break;
        }
        const bool returns =
            op.effect == Effect::ToStackTop || (op.effect == Effect::Pull && op.reg == CpuRegister::S);
        const bool leaves = op.effect == Effect::ChangesAll;
        return {0, 0, in.target.value_or(0), in.length,
                static_cast<std::uint8_t>(
                    (leaves ? static_cast<std::uint8_t>(Step::Leaves) : step(in.flow, returns)) |
                    (writesDp ? kStepWritesDp : 0) | (in.target ? kStepHasTarget : 0))};
    }

    // What a subroutine does to DP from its entry to its returns.
    struct DpEffect {
        enum class Kind : std::uint8_t { Keeps, Sets, Unknown };
        Kind kind = Kind::Unknown;
        std::uint16_t value = 0;  // for Sets
    };
    struct Table {
        std::uint16_t base;
        std::int32_t from;
        KnownValues values;
        std::optional<std::uint8_t> last;  // the largest byte offset, when a mask bounds the index
        TableShape shape;
    };
    // An instruction whose known values say more, with what track() gave
    // for the values it was reached with.
    // The instruction by its offset, decoded again only when it is tracked
    // again: the list is long and copied as it grows.
    struct ValueSite {
        std::int32_t offset;
        bool variant;  // reached with values of a variant: used as they are
        KnownValues before;
        KnownValues after;
        Effects effects;
    };
    struct RamJump {
        std::int32_t from;
        KnownValues values;
    };
    struct RecordPullAt {
        Effects::RecordPull pull;
        std::int32_t from;
        KnownValues values;  // behind the pull, the pulled registers unknown
    };

    static bool same(const KnownValues& a, const KnownValues& b) { return a.sameAs(b); }

    std::uint8_t& flags(std::int32_t offset) { return m_walk.m_flags[static_cast<std::size_t>(offset)]; }

    // One unsigned compare: an offset below m_first wraps to above the size.
    bool inGameCode(std::int32_t offset) const {
        return static_cast<std::uint32_t>(offset) - static_cast<std::uint32_t>(m_first) < m_gameCodeSize;
    }
    // As CodeWalk::reached() for an offset inside the game code, so inside
    // the image: no bounds to test.
    bool reachedInGameCode(std::int32_t offset) const {
        return (m_walk.m_flags[static_cast<std::size_t>(offset)] & CodeWalk::kStart) != 0;
    }

    void follow(std::int32_t offset, const KnownValues& values, bool derived, std::int32_t from) {
        if (inGameCode(offset))
            m_pending.push_back({values, offset, derived, from});
    }

    // Each entry is named once, with the first instruction that gave it.
    void reject(std::int32_t entry, std::int32_t from) {
        if (flags(entry) & CodeWalk::kRejected)
            return;
        flags(entry) |= CodeWalk::kRejected;
        m_walk.m_rejected.push_back({entry, from});
    }

    // An entry found from known values: not inside another instruction and
    // decoding without an undefined opcode for a few instructions.
    bool acceptable(std::int32_t offset, std::int32_t from) {
        if (m_walk.reached(offset))
            return true;
        if (m_walk.isCode(offset)) {
            reject(offset, from);
            return false;
        }
        for (int n = 0; n < kEntryCheckInstructions && inGameCode(offset); ++n) {
            const Instruction in = decode(m_image, offset);
            if (in.status != Status::Decoded)
                return false;
            if (in.endsPath() || m_walk.reached(offset))
                return true;
            offset += in.length;
        }
        return true;
    }

    // One path straight on until it ends or meets traced code that already
    // knows no more than it does; its side targets go onto the list.
    void path(const Pending& start) {
        std::int32_t offset = start.offset;
        if (start.derived && !acceptable(offset, start.from))
            return;
        KnownValues values =
            start.behindCallOf < 0 ? start.values : behindCall(start.behindCallOf, start.values);
        bool variant = false;        // walking values of its own beside those stored
        std::int32_t previous = -1;  // the instruction this path walked before
        while (inGameCode(offset)) {
            const bool again = reachedInGameCode(offset);
            if (again) {
                KnownValues& stored = m_values[static_cast<std::size_t>(offset)];
                // The same values again: nothing new, the common case.
                if (same(stored, values))
                    return;
                if (newVariant(offset, stored, values)) {
                    variant = true;
                } else {
                    // Only what the paths disagree on is lost. Each loss drops
                    // at least one register, so an instruction is walked again
                    // at most once a register.
                    if (!stored.meet(values))
                        return;
                    values = stored;
                    variant = false;
                }
            }
            QuickInstruction quick;
            if (quickDecode(m_image, offset, quick)) {
                if (!again) {
                    markDecoded(offset, quick.length);
                    m_values[static_cast<std::size_t>(offset)] = values;
                    m_at[static_cast<std::size_t>(offset)] = reached(quick);
                }
                quickTrack(quick, offset, values);
                if (quick.flow == Flow::Call) {
                    if (!call(quick.hasTarget, quick.target, offset, offset + quick.length, values))
                        return;
                    previous = offset;
                    offset += quick.length;
                    continue;
                }
                if (quick.hasTarget)
                    follow(quick.target, values, false, offset);
                if (quick.endsPath())
                    return;
                if (quick.flow == Flow::Branch && previous >= 0 && previous + 2 == offset)
                    boundBehindCompare(previous, offset, values);
                previous = offset;
                offset += quick.length;
                continue;
            }
            const Instruction in = decode(m_image, offset);
            if (!again && !mark(in))
                return;
            if (!again) {
                m_values[static_cast<std::size_t>(offset)] = values;
                m_at[static_cast<std::size_t>(offset)] = reached(in);
            }
            const KnownValues before = values;
            const Effects effects = track(in, m_image, values);  // now what is known behind it
            if (in.target && in.flow != Flow::Call)
                follow(*in.target, values, false, offset);
            if (effects.target || effects.table || effects.ramVector || effects.store ||
                effects.storeTableEntry || effects.recordPull || effects.ladder)
                m_valueSites.push_back(
                    {offset, variant, before, values, effects});  // used once the joins are known
            if (in.flow == Flow::Call) {
                if (!call(in.target.has_value(), in.target.value_or(0), offset, offset + in.length, values))
                    return;
            } else if (in.endsPath()) {
                return;
            }
            previous = offset;
            offset += in.length;
        }
    }

    // CMPA #n or CMPB #n at compare, right before BHI/LBHI (or BCC/LBCC)
    // at branch: on the path that goes on, the accumulator is at most n
    // (n - 1), unsigned.
    void boundBehindCompare(std::int32_t compare, std::int32_t branch, KnownValues& values) const {
        const std::uint8_t cmp = m_image[static_cast<std::size_t>(compare)];
        if (cmp != kCmpaImmediate && cmp != kCmpbImmediate)
            return;
        const bool page2 = m_image[static_cast<std::size_t>(branch)] == kPage2Prefix;
        const std::uint8_t op = m_image[static_cast<std::size_t>(branch) + (page2 ? 1 : 0)];
        const std::uint8_t n = m_image[static_cast<std::size_t>(compare) + 1];
        std::optional<std::uint16_t> largest;
        if (op == kBhi)
            largest = n;
        else if (op == kBcc && n > 0)
            largest = static_cast<std::uint16_t>(n - 1);
        const Register r = cmp == kCmpaImmediate ? Register::A : Register::B;
        if (!largest || values.get(r))
            return;
        const auto before = values.boundOf(r);
        values.setBound(r, before ? std::min(*before, *largest) : *largest);
    }

    // Paths whose values disagree with those stored on a register both
    // know (A, B, DP, X, Y or U: the return address and the stack pointer
    // differ between callers anyway) go on with their own values, as a
    // variant, up to kMaxVariants at an instruction; true for a new one.
    // The test inline, the rare rest out of line.
    bool newVariant(std::int32_t offset, const KnownValues& stored, const KnownValues& values) {
        constexpr std::uint8_t kVariantRegisters = 0x3F;  // A B DP X Y U
        for (std::uint8_t both = stored.known & values.known & kVariantRegisters; both != 0;
             both &= static_cast<std::uint8_t>(both - 1)) {
            const auto r = static_cast<std::size_t>(std::countr_zero(both));
            if (stored.value[r] != values.value[r])
                return addVariant(offset, values);
        }
        return false;
    }

    // Values that differ from those stored at offset: a new variant unless
    // they are one already or the instruction has all it may have.
    [[gnu::noinline]] bool addVariant(std::int32_t offset, const KnownValues& values) {
        std::uint32_t index = m_variantIndex.find(offset);
        if (index == 0) {
            m_variants.emplace_back();
            index = static_cast<std::uint32_t>(m_variants.size());
            m_variantIndex.set(offset, index);
        }
        Variants& at = m_variants[index - 1];
        for (std::size_t i = 0; i < at.count; ++i)
            if (same(at.values[i], values))
                return false;
        if (at.count == at.values.size())
            return false;
        at.values[at.count++] = values;
        return true;
    }

    // A call from the instruction at `from`, values those its callee starts
    // with. A callee in the game code is walked first and the path behind
    // the call after it (false: this path stops here); behind any other
    // call the path goes on at once, values what is known there.
    bool call(bool hasTarget, std::uint16_t target, std::int32_t from, std::int32_t behind,
              KnownValues& values) {
        if (hasTarget && inGameCode(target)) {
            // A callee looked at already: its effect on DP is known, the
            // path goes on at once.
            if (reachedInGameCode(target) && m_at[target].dpRegion != 0) {
                follow(target, values, false, from);
                values = behindCall(target, values);
                return true;
            }
            if (inGameCode(behind))
                m_pending.push_back({values, behind, false, from, target});
            follow(target, values, false, from);
            return false;
        }
        const auto dp = values.get(Register::DP);
        values = KnownValues::none();
        if (hasTarget && target >= kSystemRomStart)
            values.set(Register::DP, directPageBehindSystemCall(target, dp));
        return true;
    }

    // What is known behind a call of callee, from the values at the call:
    // DP when the callee keeps or sets it, nothing else.
    KnownValues behindCall(std::int32_t callee, const KnownValues& atCall) {
        KnownValues values = KnownValues::none();
        const DpEffect effect = dpEffect(callee, 0);
        if (effect.kind == DpEffect::Kind::Keeps)
            values.set(Register::DP, atCall.get(Register::DP));
        else if (effect.kind == DpEffect::Kind::Sets)
            values.set(Register::DP, effect.value);
        return values;
    }

    // What the walked instructions from one entry to the returns they reach
    // do to DP.
    struct DpRegion {
        bool unknown = false;      // leaves where the walk cannot follow, or too large to look at
        bool writes = false;       // an instruction or a call in it writes DP
        bool returnsAgree = true;  // every return knows the same DP, returnDp
        bool anyReturn = false;
        std::uint16_t returnDp = 0;

        void addReturn(std::optional<std::uint16_t> dp) {
            if (!dp || (anyReturn && returnDp != *dp))
                returnsAgree = false;
            else
                returnDp = *dp;
            anyReturn = true;
        }
        void add(const DpRegion& inner) {
            unknown |= inner.unknown;
            writes |= inner.writes;
            if (inner.anyReturn)
                addReturn(inner.returnsAgree ? std::optional<std::uint16_t>(inner.returnDp) : std::nullopt);
        }
        DpEffect effect() const {
            if (unknown)
                return {};
            if (!writes)
                return {DpEffect::Kind::Keeps, 0};
            if (anyReturn && returnsAgree)
                return {DpEffect::Kind::Sets, returnDp};
            return {};
        }
    };

    // The callee's effect on DP: Keeps when no instruction from its entry
    // to its returns writes DP, Sets when some do and every return knows
    // the same DP, Unknown when it leaves by another way than RTS or PULS
    // PC, calls or jumps where the walk cannot follow, or is too large to
    // look at. Each entry is looked at once.
    DpEffect dpEffect(std::int32_t entry, int depth) { return dpRegion(entry, depth).effect(); }

    DpRegion dpRegion(std::int32_t entry, int depth) {
        DpRegion unknown;
        unknown.unknown = true;
        if (!m_walk.reached(entry))
            return unknown;
        if (const std::uint32_t memo = m_at[static_cast<std::size_t>(entry)].dpRegion)
            return unpack(memo);
        // Unknown until looked at: a callee that calls itself.
        m_at[static_cast<std::size_t>(entry)].dpRegion = pack(unknown);
        const DpRegion region = depth < kMaxCallDepth ? lookAt(entry, depth) : unknown;
        m_at[static_cast<std::size_t>(entry)].dpRegion = pack(region);
        return region;
    }

    DpRegion lookAt(std::int32_t entry, int depth) {
        DpRegion region;
        DpRegion unknown;
        unknown.unknown = true;
        // A look inside a look (a call in the callee) works above this
        // one's part of the list and marks with its own number.
        const std::uint32_t look = ++m_dpLook;
        const std::size_t stackBase = m_dpStack.size();
        const auto done = [&](const DpRegion& result) {
            m_dpStack.resize(stackBase);
            return result;
        };
        // The instruction to see next, the one last put on the list, kept
        // off the list: straight-line code goes on without a push and pop
        // an instruction.
        std::int32_t following = entry;
        bool hasFollowing = true;
        const auto then = [&](std::int32_t offset) {
            following = offset;
            hasFollowing = true;
        };
        int instructions = 0;
        while (hasFollowing || m_dpStack.size() > stackBase) {
            std::int32_t offset = following;
            if (hasFollowing) {
                hasFollowing = false;
            } else {
                offset = m_dpStack.back();
                m_dpStack.pop_back();
            }
            if (!inGameCode(offset) || !reachedInGameCode(offset) || ++instructions > kMaxCalleeInstructions)
                return done(unknown);
            Reached& at = m_at[static_cast<std::size_t>(offset)];
            if (at.lookedAt == look)
                continue;
            at.lookedAt = look;
            // Another entry looked at already: what lies behind it is known.
            if (offset != entry && at.dpRegion != 0) {
                region.add(unpack(at.dpRegion));
                continue;
            }
            region.writes |= (at.step & kStepWritesDp) != 0;
            const bool hasTarget = (at.step & kStepHasTarget) != 0;
            const std::int32_t next = offset + at.length;
            switch (static_cast<Step>(at.step & 0x0F)) {
            case Step::Next: then(next); break;
            case Step::Branch:
                if (hasTarget) {
                    m_dpStack.push_back(next);
                    then(at.target);
                } else {
                    then(next);
                }
                break;
            case Step::Jump:
                if (!hasTarget)
                    return done(unknown);
                // Code jumped forward to that this look has not seen is
                // looked at as an entry of its own: code that many jumps
                // lead to (the next block, a shared tail) is looked at once.
                // Only forward: a loop closes inside one look.
                if (at.target > offset && inGameCode(at.target) && reachedInGameCode(at.target) &&
                    m_at[at.target].lookedAt != look) {
                    region.add(dpRegion(at.target, depth + 1));
                    if (region.unknown)
                        return done(unknown);
                } else {
                    then(at.target);
                }
                break;
            case Step::Call:
                if (!hasTarget || !lookAtCall(at.target, region, depth))
                    return done(unknown);
                then(next);
                break;
            case Step::Return:
                region.addReturn(m_values[static_cast<std::size_t>(offset)].get(Register::DP));
                break;
            case Step::Leaves: return done(unknown);
            }
        }
        return done(region);
    }

    // A call inside a callee looked at: false when the walk cannot tell
    // what it does to DP.
    bool lookAtCall(std::uint16_t target, DpRegion& region, int depth) {
        if (target >= kSystemRomStart) {
            region.writes |= directPageBehindSystemCall(target, std::nullopt).has_value();
            return true;
        }
        if (!inGameCode(target))
            return false;
        const DpEffect inner = dpEffect(target, depth + 1);
        region.writes |= inner.kind == DpEffect::Kind::Sets;
        return inner.kind != DpEffect::Kind::Unknown;
    }

    // A region in 32 bits, 0 for none: a walk keeps one for each entry.
    static std::uint32_t pack(const DpRegion& r) {
        return 1u << 20 | std::uint32_t{r.unknown} << 19 | std::uint32_t{r.writes} << 18 |
               std::uint32_t{r.returnsAgree} << 17 | std::uint32_t{r.anyReturn} << 16 | r.returnDp;
    }
    static DpRegion unpack(std::uint32_t packed) {
        DpRegion r;
        r.unknown = packed >> 19 & 1;
        r.writes = packed >> 18 & 1;
        r.returnsAgree = packed >> 17 & 1;
        r.anyReturn = packed >> 16 & 1;
        r.returnDp = static_cast<std::uint16_t>(packed);
        return r;
    }

    // The destinations and stores of an instruction, from the values known
    // there once every path found so far has joined.
    void useValues(const ValueSite& site) {
        const std::int32_t offset = site.offset;
        KnownValues values = m_values[static_cast<std::size_t>(offset)];
        // Tracked again only where a join changed the values since.
        const bool unchanged = site.variant || same(values, site.before);
        if (unchanged)
            values = site.after;
        const Effects effects = unchanged ? site.effects : track(decode(m_image, offset), m_image, values);
        if (effects.target)
            follow(*effects.target, values, true, offset);
        if (effects.table)
            addTable(*effects.table, offset, values, effects.tableLast, effects.tableShape);
        if (effects.ramVector)
            addRamJump(*effects.ramVector, offset, values);
        if (effects.store)
            addRamWord(effects.store->first, effects.store->second);
        if (effects.recordPull)
            addRecordPull(*effects.recordPull, offset, values);
        if (effects.ladder)
            followLadder(*effects.ladder, offset, values);
        if (effects.storeTableEntry)
            addRamTable(effects.storeTableEntry->first,
                        {effects.storeTableEntry->second, effects.tableShape});
    }

    // Records a newly reached instruction; false when it is none.
    bool mark(const Instruction& in) {
        if (in.status == Status::Undefined)
            flags(in.offset) |= CodeWalk::kUndefined;
        if (in.status != Status::Decoded)
            return false;
        markDecoded(in.offset, in.length);
        return true;
    }

    // The bytes counted as code once the walk is done: a count kept here
    // would read each byte's flags back right behind the stores of the
    // instruction before, and that read waits for them.
    // Only decoded instructions are marked: all their bytes, at most five,
    // lie inside the image.
    void markDecoded(std::int32_t offset, std::uint8_t length) {
        static_assert(kMaxInstructionLength == 5);
        std::uint8_t* bytes = &flags(offset);
        bytes[0] |= CodeWalk::kStart | CodeWalk::kCode;
        switch (length) {
        case 5: bytes[4] |= CodeWalk::kCode; [[fallthrough]];
        case 4: bytes[3] |= CodeWalk::kCode; [[fallthrough]];
        case 3: bytes[2] |= CodeWalk::kCode; [[fallthrough]];
        case 2: bytes[1] |= CodeWalk::kCode; break;
        default: break;
        }
    }

    // Each base is read once.
    void addTable(std::uint16_t base, std::int32_t from, const KnownValues& values,
                  std::optional<std::uint8_t> last = std::nullopt, TableShape shape = {}) {
        if (base + 1 >= m_walk.size() || (flags(base) & CodeWalk::kTableBase))
            return;
        if (m_entriesFound.empty())
            m_entriesFound.assign(m_image.size(), false);
        flags(base) |= CodeWalk::kTableBase;
        m_tables.push_back({base, from, values, last, shape});
    }

    void readTable(const Table& table) {
        if (table.last) {
            readBoundedTable(table);
            return;
        }
        const auto size = static_cast<std::int32_t>(m_image.size());
        for (std::int32_t at = table.base; at + 1 < size; at += table.shape.stride) {
            // Words another table read are followed already: each is read once.
            // An entry found already, walked or still queued, is code behind
            // the table.
            if (!tableWordFree(at))
                return;
            std::int32_t entry = wordAt(at);
            if (table.shape.through) {
                // The word names a record whose first word names the code.
                if (entry < m_first || entry + 1 >= size || !tableWordFree(entry))
                    return;
                flags(entry) |= CodeWalk::kTable;
                entry = wordAt(entry);
            }
            if (!inGameCode(entry) || !acceptable(entry, table.from))
                return;
            flags(at) |= CodeWalk::kTable;
            m_entriesFound[static_cast<std::size_t>(entry)] = true;
            follow(entry, table.values, false, table.from);
        }
    }

    // A table whose index a mask bounds: each of its words is read, and one
    // that is not taken ($0000, outside the game code, not decoding) is
    // passed over instead of ending it.
    void readBoundedTable(const Table& table) {
        const auto size = static_cast<std::int32_t>(m_image.size());
        const std::int32_t end = std::min<std::int32_t>(table.base + *table.last + 1, size - 1);
        for (std::int32_t at = table.base; at < end; at += 2) {
            if (m_walk.isCode(at) || m_walk.isCode(at + 1) || entryFound(at) || entryFound(at + 1))
                return;
            if (m_walk.tableEntry(at))
                continue;
            const std::int32_t entry =
                m_image[static_cast<std::size_t>(at)] << 8 | m_image[static_cast<std::size_t>(at) + 1];
            flags(at) |= CodeWalk::kTable;
            if (!inGameCode(entry) || !acceptable(entry, table.from))
                continue;
            m_entriesFound[static_cast<std::size_t>(entry)] = true;
            follow(entry, table.values, false, table.from);
        }
    }

    std::int32_t wordAt(std::int32_t at) const {
        return m_image[static_cast<std::size_t>(at)] << 8 | m_image[static_cast<std::size_t>(at) + 1];
    }

    // A word no traced instruction, other table or entry found holds.
    bool tableWordFree(std::int32_t at) const {
        return !(m_walk.isCode(at) || m_walk.isCode(at + 1) || m_walk.tableEntry(at) || entryFound(at) ||
                 entryFound(at + 1));
    }

    bool entryFound(std::int32_t offset) const {
        return offset < static_cast<std::int32_t>(m_entriesFound.size()) &&
               m_entriesFound[static_cast<std::size_t>(offset)];
    }

    struct RamCell {
        // Known words stored there, the first wordCount: a fixed array, as a
        // cell keeps only a few and a walk fills many cells.
        std::array<std::uint16_t, kWordsPerCell> words{};
        std::size_t wordCount = 0;
        std::vector<RamJump> jumps;  // jumps and calls through it
        // Pulls of PC from a record at each word stored there.
        std::vector<RecordPullAt> recordPulls;
        // The tables an entry of which was stored there.
        struct StoredTable {
            std::uint16_t base;
            TableShape shape;
            bool operator==(const StoredTable&) const = default;
        };
        std::vector<StoredTable> tables;

        std::span<const std::uint16_t> knownWords() const { return {words.data(), wordCount}; }
    };

    RamCell& ramCell(std::uint16_t cell) {
        std::uint16_t& index = m_ramIndex[cell - kRamStart];
        if (index == 0) {
            m_ram.emplace_back();
            index = static_cast<std::uint16_t>(m_ram.size());
        }
        return m_ram[index - 1u];
    }

    void addRamJump(std::uint16_t cell, std::int32_t from, const KnownValues& values) {
        RamCell& ram = ramCell(cell);
        for (const RamJump& j : ram.jumps)
            if (j.from == from)
                return;
        ram.jumps.push_back({from, values});
        for (const std::uint16_t word : ram.knownWords())
            follow(word, values, true, from);
        for (const RamCell::StoredTable& t : ram.tables)
            addTable(t.base, from, values, std::nullopt, t.shape);
    }

    // The code at base, and behind it each BRA of a ladder of them.
    void followLadder(std::uint16_t base, std::int32_t from, const KnownValues& values) {
        follow(base, values, true, from);
        const auto isBra = [&](std::int32_t at) {
            return inGameCode(at + 1) && m_image[static_cast<std::size_t>(at)] == kBra;
        };
        if (!isBra(base))
            return;
        for (std::int32_t at = base + 2; isBra(at); at += 2)
            follow(at, values, true, from);
    }

    void addRecordPull(const Effects::RecordPull& pull, std::int32_t from, const KnownValues& values) {
        RamCell& ram = ramCell(pull.cell);
        for (const RecordPullAt& p : ram.recordPulls)
            if (p.from == from)
                return;
        ram.recordPulls.push_back({pull, from, values});
        for (const std::uint16_t word : ram.knownWords())
            pullRecord(ram.recordPulls.back(), word);
    }

    // The pull from the record at address: its registers and PC from the
    // image.
    void pullRecord(const RecordPullAt& p, std::uint16_t address) {
        KnownValues values = p.values;
        values.set(p.pull.onS ? Register::S : Register::U, address);
        if (const auto target = pullFromImage(p.pull.list, p.pull.onS, m_image, values))
            follow(*target, values, true, p.from);
    }

    void addRamTable(std::uint16_t cell, RamCell::StoredTable table) {
        RamCell& ram = ramCell(cell);
        if (std::find(ram.tables.begin(), ram.tables.end(), table) != ram.tables.end())
            return;
        ram.tables.push_back(table);
        for (const RamJump& j : ram.jumps)
            addTable(table.base, j.from, j.values, std::nullopt, table.shape);
    }

    void addRamWord(std::uint16_t cell, std::uint16_t word) {
        RamCell& ram = ramCell(cell);
        const auto known = ram.knownWords();
        if (ram.wordCount >= kWordsPerCell || std::find(known.begin(), known.end(), word) != known.end())
            return;
        ram.words[ram.wordCount++] = word;
        for (const RamJump& j : ram.jumps)
            follow(word, j.values, true, j.from);
        for (const RecordPullAt& p : ram.recordPulls)
            pullRecord(p, word);
    }

    std::span<const std::uint8_t> m_image;
    CodeWalk& m_walk;
    std::int32_t m_first;
    std::int32_t m_end;
    std::uint32_t m_gameCodeSize;  // m_end - m_first, 0 when the header ends at or past m_end
    // Both one a byte of the image, set when the instruction there is
    // first reached (no initializers).
    std::unique_ptr<KnownValues[]> m_values;
    std::unique_ptr<Reached[]> m_at;
    std::vector<Pending> m_pending;
    // Instructions whose known values say more, kept decoded with what they
    // gave: a walk comes back to each once the joins are known.
    std::vector<ValueSite> m_valueSites;
    std::vector<ValueSite> m_sitesInUse;  // the ones run() is using now
    std::vector<Table> m_tables;
    std::size_t m_tablesRead = 0;
    // The variants walked at an instruction beside its stored values, and
    // for each instruction that has some, one past their place.
    struct Variants {
        std::array<KnownValues, kMaxVariants - 1> values;
        std::size_t count = 0;
    };
    std::vector<Variants> m_variants;
    OffsetMap m_variantIndex;
    // The looks at callees: the number of the last, the instructions
    // still to see, each look's part from where it started.
    std::uint32_t m_dpLook = 0;
    std::vector<std::int32_t> m_dpStack;
    // The first bytes of the entries the tables gave, one a byte of the image
    // once a table is found: some are queued, not walked yet.
    std::vector<bool> m_entriesFound;
    std::vector<RamCell> m_ram;  // the cells used, in the order first used
    // For each cell from kRamStart, one past its place in m_ram (0: not used):
    // a walk uses few of them.
    std::array<std::uint16_t, kRamEnd - kRamStart> m_ramIndex{};
};

CodeWalk walkCode(std::span<const std::uint8_t> image, std::int32_t headerEnd,
                  std::span<const std::int32_t> extraEntries, std::span<const std::int32_t> executed) {
    CodeWalk walk;
    Walker walker(image, headerEnd, walk);
    walker.enter(headerEnd);
    for (const std::int32_t entry : extraEntries)
        walker.enter(entry);
    for (const std::int32_t entry : executed)
        walker.enterExecuted(entry);
    walker.run();
    walker.countCode();
    return walk;
}

}  // namespace romfix::disasm
