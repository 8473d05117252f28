#include "romfix/disasm/code_walk.h"

#include "romfix/disasm/decoder.h"
#include "romfix/disasm/known_values.h"

#include <algorithm>
#include <array>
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

}  // namespace

class Walker {
public:
    Walker(std::span<const std::uint8_t> image, std::int32_t headerEnd, CodeWalk& walk)
        : m_image(image),
          m_walk(walk),
          m_first(std::max<std::int32_t>(headerEnd, 0)),
          m_end(std::min<std::int32_t>(static_cast<std::int32_t>(image.size()), kSystemRomStart)),
          m_states(new KnownValues[image.size()]) {
        walk.m_flags.assign(image.size(), 0);
        walk.m_headerEnd = headerEnd;
        m_pending.reserve(256);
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

private:
    // The values first: path() reads them as a block right after the entry
    // is copied off the list, and at offset 0 that read lines up with the
    // copy's first store.
    struct Pending {
        KnownValues values;
        std::int32_t offset;
        bool derived;  // found from known values: checked before it is taken
        std::int32_t from;
    };
    struct Table {
        std::uint16_t base;
        std::int32_t from;
        KnownValues values;
    };
    // An instruction whose known values say more, with what track() gave
    // for the values it was reached with.
    struct ValueSite {
        Instruction in;
        KnownValues before;
        KnownValues after;
        Effects effects;
    };
    struct RamJump {
        std::int32_t from;
        KnownValues values;
    };

    static bool same(const KnownValues& a, const KnownValues& b) {
        return a.known == b.known && a.tableEntry == b.tableEntry && a.value == b.value;
    }

    std::uint8_t& flags(std::int32_t offset) { return m_walk.m_flags[static_cast<std::size_t>(offset)]; }

    bool inGameCode(std::int32_t offset) const { return offset >= m_first && offset < m_end; }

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
        KnownValues values = start.values;
        while (inGameCode(offset)) {
            const bool again = m_walk.reached(offset);
            if (again) {
                KnownValues& stored = m_states[static_cast<std::size_t>(offset)];
                // Only what the paths disagree on is lost. Each loss drops at
                // least one register, so an instruction is walked again at
                // most once a register.
                if (!stored.meet(values))
                    return;
                values = stored;
            }
            QuickInstruction quick;
            if (quickDecode(m_image, offset, quick)) {
                if (!again) {
                    markDecoded(offset, quick.length);
                    m_states[static_cast<std::size_t>(offset)] = values;
                }
                quickTrack(quick, offset, values);
                if (quick.hasTarget)
                    follow(quick.target, values, false, offset);
                if (quick.endsPath())
                    return;
                if (quick.flow == Flow::Call)
                    values = KnownValues::none();
                offset += quick.length;
                continue;
            }
            const Instruction in = decode(m_image, offset);
            if (!again && !mark(in))
                return;
            if (!again)
                m_states[static_cast<std::size_t>(offset)] = values;
            const KnownValues before = values;
            const Effects effects = track(in, m_image, values);  // now what is known behind it
            if (in.target)
                follow(*in.target, values, false, offset);
            if (effects.target || effects.table || effects.ramVector || effects.store)
                m_valueSites.push_back({in, before, values, effects});  // used once the joins are known
            if (in.endsPath())
                return;
            if (in.flow == Flow::Call)
                values = KnownValues::none();
            offset += in.length;
        }
    }

    // The destinations and stores of an instruction, from the values known
    // there once every path found so far has joined.
    void useValues(const ValueSite& site) {
        const std::int32_t offset = site.in.offset;
        KnownValues values = m_states[static_cast<std::size_t>(offset)];
        // Tracked again only where a join changed the values since.
        const bool unchanged = same(values, site.before);
        if (unchanged)
            values = site.after;
        const Effects effects = unchanged ? site.effects : track(site.in, m_image, values);
        if (effects.target)
            follow(*effects.target, values, true, offset);
        if (effects.table)
            addTable(*effects.table, offset, values);
        if (effects.ramVector)
            addRamJump(*effects.ramVector, offset, values);
        if (effects.store)
            addRamWord(effects.store->first, effects.store->second);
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

    void markDecoded(std::int32_t offset, std::uint8_t length) {
        std::uint8_t* bytes = &flags(offset);
        bytes[0] |= CodeWalk::kStart;
        m_walk.m_codeBytes += markCode(bytes, length, m_walk.size() - offset);
    }

    // For each instruction length, kCode in the flags of its bytes among 8.
    static constexpr auto kCodeMasks = [] {
        std::array<std::array<std::uint8_t, 8>, kMaxInstructionLength + 1> masks{};
        for (std::size_t length = 0; length < masks.size(); ++length)
            for (std::size_t i = 0; i < length; ++i)
                masks[length][i] = CodeWalk::kCode;
        return masks;
    }();

    // Marks the first length bytes as code; the number that were not. The
    // flags of up to 8 bytes at once where the image goes on that far: a
    // byte loop costs more than the rest of a short instruction.
    static std::int32_t markCode(std::uint8_t* bytes, std::size_t length, std::int32_t left) {
        if (left >= 8) {
            std::uint64_t word = 0;
            std::uint64_t mask = 0;
            std::memcpy(&word, bytes, sizeof word);
            std::memcpy(&mask, kCodeMasks[length].data(), sizeof mask);
            // One bit a byte already marked, summed over the bytes by the
            // multiply (no popcount instruction in the baseline target).
            const std::uint64_t marked = ((word & mask) / CodeWalk::kCode) * 0x0101010101010101u >> 56;
            word |= mask;
            std::memcpy(bytes, &word, sizeof word);
            return static_cast<std::int32_t>(length) - static_cast<std::int32_t>(marked);
        }
        // Through a local count: byte stores may alias anything, so the
        // compiler would reload it for every byte otherwise.
        std::int32_t newBytes = 0;
        for (std::size_t i = 0; i < length; ++i) {
            newBytes += (bytes[i] & CodeWalk::kCode) == 0;  // each byte counted once
            bytes[i] |= CodeWalk::kCode;
        }
        return newBytes;
    }

    // Each base is read once.
    void addTable(std::uint16_t base, std::int32_t from, const KnownValues& values) {
        if (base + 1 >= m_walk.size() || (flags(base) & CodeWalk::kTableBase))
            return;
        if (m_entriesFound.empty())
            m_entriesFound.assign(m_image.size(), false);
        flags(base) |= CodeWalk::kTableBase;
        m_tables.push_back({base, from, values});
    }

    void readTable(const Table& table) {
        const auto size = static_cast<std::int32_t>(m_image.size());
        for (std::int32_t at = table.base; at + 1 < size; at += 2) {
            // Words another table read are followed already: each is read once.
            // An entry found already, walked or still queued, is code behind
            // the table.
            if (m_walk.isCode(at) || m_walk.isCode(at + 1) || m_walk.tableEntry(at) || entryFound(at) ||
                entryFound(at + 1))
                return;
            const std::int32_t entry =
                m_image[static_cast<std::size_t>(at)] << 8 | m_image[static_cast<std::size_t>(at) + 1];
            if (!inGameCode(entry) || !acceptable(entry, table.from))
                return;
            flags(at) |= CodeWalk::kTable;
            m_entriesFound[static_cast<std::size_t>(entry)] = true;
            follow(entry, table.values, false, table.from);
        }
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
    }

    void addRamWord(std::uint16_t cell, std::uint16_t word) {
        RamCell& ram = ramCell(cell);
        const auto known = ram.knownWords();
        if (ram.wordCount >= kWordsPerCell || std::find(known.begin(), known.end(), word) != known.end())
            return;
        ram.words[ram.wordCount++] = word;
        for (const RamJump& j : ram.jumps)
            follow(word, j.values, true, j.from);
    }

    std::span<const std::uint8_t> m_image;
    CodeWalk& m_walk;
    std::int32_t m_first;
    std::int32_t m_end;
    std::unique_ptr<KnownValues[]> m_states;  // set where an instruction is reached
    std::vector<Pending> m_pending;
    // Instructions whose known values say more, kept decoded with what they
    // gave: a walk comes back to each once the joins are known.
    std::vector<ValueSite> m_valueSites;
    std::vector<ValueSite> m_sitesInUse;  // the ones run() is using now
    std::vector<Table> m_tables;
    std::size_t m_tablesRead = 0;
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
    return walk;
}

}  // namespace romfix::disasm
