#include "romfix/patch/patch_engine.h"

#include "romfix/disasm/code_walk.h"
#include "romfix/patch/appended_routines.h"

#include <algorithm>

namespace romfix {

namespace {

constexpr std::uint8_t kDdrValue = 0xDF;    // replaces 0x9F in the data direction value
constexpr std::uint8_t kCntrlValue = 0x01;  // replaces 0x41 loaded behind the store
constexpr std::int32_t kViaInitLength = static_cast<std::int32_t>(kViaInitReplacement.size());
constexpr std::int32_t kBothRoutinesLength =
    kViaInitLength + static_cast<std::int32_t>(kFullInitReplacement.size());
constexpr std::int32_t kCallLength = 3;   // JSR $hhll
constexpr std::int32_t kLoadLength = 2;   // LDA #$nn, LDB #$nn
constexpr std::int32_t kLoadDLength = 3;  // LDD #$nnnn

// One scan over one image. Reads and writes go through the accessors below,
// which never touch a byte outside the image.
class Scanner {
public:
    Scanner(Image& image, PatchCounters& counters, std::vector<PatchSite>& sites,
            const std::vector<std::int32_t>* trace)
        : m_image(image),
          m_counters(counters),
          m_sites(sites),
          m_trace(trace),
          m_length(static_cast<std::int32_t>(image.size())),
          m_viaInitAddress(m_length),
          m_fullInitAddress(m_length + kViaInitLength) {}

    // Returns the code coverage of the image as loaded.
    double run(std::int32_t headerEnd) {
        // The sites are marked against the code as loaded, before any change.
        m_walk = disasm::walkCode(
            m_image, headerEnd, {},
            m_trace ? std::span<const std::int32_t>(*m_trace) : std::span<const std::int32_t>());
        for (std::int32_t i = std::max<std::int32_t>(headerEnd, 0); i < m_length; ++i) {
            if (!kStartsAPattern[byte(i)])
                continue;
            for (const Pattern& pattern : kPatterns) {
                if (matches(i, pattern)) {
                    handle(i, pattern.handler);
                    break;
                }
            }
        }
        return m_walk.coverage();
    }

private:
    bool matches(std::int32_t i, const Pattern& pattern) const {
        const auto length = static_cast<std::int32_t>(pattern.length);
        if (i + length > m_length)
            return false;
        for (std::int32_t k = 0; k < length; ++k)
            if (byte(i + k) != pattern.bytes[static_cast<std::size_t>(k)])
                return false;
        return true;
    }

    // A pair that would reach outside the image matches nothing.
    bool pairAt(std::int32_t index, const BytePair& pair) const {
        return index >= 0 && index + 1 < m_length && byte(index) == pair.first &&
               byte(index + 1) == pair.second;
    }

    std::uint8_t byte(std::int32_t index) const { return m_image[static_cast<std::size_t>(index)]; }
    void write(std::int32_t index, std::uint8_t value) { m_image[static_cast<std::size_t>(index)] = value; }

    void writeAddress(std::int32_t callAt, std::int32_t address) {
        write(callAt + 1, static_cast<std::uint8_t>(address >> 8));
        write(callAt + 2, static_cast<std::uint8_t>(address & 0xFF));
    }

    // The instruction's bytes from start, as far as the image holds them.
    std::vector<std::uint8_t> bytesAt(std::int32_t start, std::int32_t length) const {
        const auto end = static_cast<std::size_t>(std::min(start + length, m_length));
        return {m_image.begin() + start, m_image.begin() + static_cast<std::ptrdiff_t>(end)};
    }

    // Records a site around the change that `change` makes to the instruction
    // of `length` bytes at start.
    template <typename Change>
    void site(SiteKind kind, std::int32_t start, std::int32_t length, bool patched, Change change) {
        PatchSite entry{kind, start, patched, bytesAt(start, length), {}, m_walk.reached(start), {}};
        if (m_trace)
            entry.executed = m_walk.executed(start);
        change();
        entry.after = bytesAt(start, length);
        m_sites.push_back(std::move(entry));
    }

    // The load instruction of length bytes at start: its first value byte,
    // at start + 1, becomes value.
    void changeLoad(SiteKind kind, std::int32_t start, std::int32_t length, std::uint8_t value) {
        site(kind, start, length, true, [&] { write(start + 1, value); });
    }

    void handle(std::int32_t i, Handler handler) {
        switch (handler) {
        case Handler::RedirectIntall: redirectIntall(i); break;
        case Handler::RedirectIntpia: redirectIntpia(i); break;
        case Handler::StoreAOrD: storeAOrD(i); break;
        case Handler::StoreB: storeB(i); break;
        }
    }

    // The image must stay below kMaxImageSize bytes with the routine appended.
    void redirectIntpia(std::int32_t i) {
        ++m_counters.intpiaCandidates;
        if (m_length + kViaInitLength >= kMaxImageSize) {
            site(SiteKind::Intpia, i, kCallLength, false, [] {});
            return;
        }
        site(SiteKind::Intpia, i, kCallLength, true, [&] { writeAddress(i, m_viaInitAddress); });
        ++m_counters.intpiaPatches;
    }

    // The full init replacement needs the VIA init replacement in front of it.
    void redirectIntall(std::int32_t i) {
        ++m_counters.intallCandidates;
        if (m_length + kBothRoutinesLength >= kMaxImageSize) {
            site(SiteKind::Intall, i, kCallLength, false, [] {});
            return;
        }
        site(SiteKind::Intall, i, kCallLength, true, [&] { writeAddress(i, m_fullInitAddress); });
        ++m_counters.intallPatches;
    }

    // STA/STD: the value comes from LDD #$9Fxx or LDA #$9F right in front,
    // or from LDA #$9F with one two-byte instruction between; only in the last
    // case may an LDD #$41xx behind the store carry the control value.
    void storeAOrD(std::int32_t i) {
        ++m_counters.storeCandidates;
        if (pairAt(i - 3, kLoadD9F)) {
            changeLoad(SiteKind::Dcntrl, i - 3, kLoadDLength, kDdrValue);
            ++m_counters.dcntrlPatches;
        } else if (pairAt(i - 2, kLoadA9F)) {
            changeLoad(SiteKind::Dcntrl, i - 2, kLoadLength, kDdrValue);
            ++m_counters.dcntrlPatches;
        } else if (pairAt(i - 4, kLoadA9F)) {
            changeLoad(SiteKind::Dcntrl, i - 4, kLoadLength, kDdrValue);
            ++m_counters.dcntrlPatches;
            if (pairAt(i + 3, kLoadD41)) {
                changeLoad(SiteKind::Cntrl, i + 3, kLoadDLength, kCntrlValue);
                ++m_counters.cntrlPatches;
            }
        }
    }

    // STB: only LDB #$9F right in front counts.
    void storeB(std::int32_t i) {
        ++m_counters.storeCandidates;
        if (pairAt(i - 2, kLoadB9F)) {
            changeLoad(SiteKind::Dcntrl, i - 2, kLoadLength, kDdrValue);
            ++m_counters.dcntrlPatches;
        }
    }

    Image& m_image;
    PatchCounters& m_counters;
    std::vector<PatchSite>& m_sites;
    const std::vector<std::int32_t>* m_trace;  // null without a trace
    disasm::CodeWalk m_walk;                   // the code as loaded
    const std::int32_t m_length;               // the loaded length, fixed for the whole scan
    const std::int32_t m_viaInitAddress;       // first appended routine: at the loaded length
    const std::int32_t m_fullInitAddress;      // second appended routine: 25 bytes behind the first
};

}  // namespace

double scan(Image& image, std::int32_t headerEnd, PatchCounters& counters, std::vector<PatchSite>& sites,
            const std::vector<std::int32_t>* trace) {
    return Scanner(image, counters, sites, trace).run(headerEnd);
}

std::vector<ByteChange> byteChanges(const std::vector<PatchSite>& sites) {
    std::vector<ByteChange> writes;
    for (const PatchSite& site : sites) {
        for (std::size_t k = 0; k < site.before.size() && k < site.after.size(); ++k) {
            if (site.before[k] != site.after[k])
                writes.push_back({site.offset + static_cast<std::int32_t>(k), site.before[k], site.after[k]});
        }
    }
    // Writes to one byte stay in scan order: the first holds the value as
    // loaded, the last the final one.
    std::stable_sort(writes.begin(), writes.end(),
                     [](const ByteChange& a, const ByteChange& b) { return a.offset < b.offset; });
    std::vector<ByteChange> changes;
    for (std::size_t k = 0; k < writes.size();) {
        std::size_t last = k;
        while (last + 1 < writes.size() && writes[last + 1].offset == writes[k].offset)
            ++last;
        if (writes[k].before != writes[last].after)
            changes.push_back({writes[k].offset, writes[k].before, writes[last].after});
        k = last + 1;
    }
    return changes;
}

PatchReport patchImage(Image& image, std::int32_t headerEnd, const std::vector<std::int32_t>* trace) {
    PatchCounters counters;
    std::vector<PatchSite> sites;
    const double coverage = scan(image, headerEnd, counters, sites, trace);
    PatchReport report = finish(image, counters, std::move(sites));
    report.codeCoverage = coverage;
    return report;
}

std::vector<PatchEvent> patchEvents(const PatchReport& report) {
    std::vector<PatchEvent> events;
    for (const PatchSite& site : report.sites) {
        if (site.patched)
            continue;
        // Only redirects are ever refused.
        events.push_back(site.kind == SiteKind::Intall ? PatchEvent::IntallRefused
                                                       : PatchEvent::IntpiaRefused);
    }
    if (report.outcome == PatchOutcome::NotPatched)
        events.push_back(PatchEvent::NotPatched);
    return events;
}

std::int32_t totalPatches(const PatchCounters& counters) {
    return std::int32_t{counters.intpiaPatches} + counters.intallPatches + counters.dcntrlPatches +
           counters.cntrlPatches;
}

PatchReport finish(Image& image, const PatchCounters& counters, std::vector<PatchSite> sites) {
    PatchReport report;
    report.counters = counters;
    report.totalPatches = totalPatches(counters);
    report.changes = byteChanges(sites);
    report.sites = std::move(sites);

    if (counters.intallPatches == 0 && counters.intpiaPatches == 0 && counters.dcntrlPatches == 0) {
        report.outcome = PatchOutcome::NotPatched;
        report.finalLength = static_cast<std::int32_t>(image.size());
        return report;
    }

    const auto loadedLength = static_cast<std::int32_t>(image.size());
    if (counters.intallPatches > 0 || counters.intpiaPatches > 0)
        image.insert(image.end(), kViaInitReplacement.begin(), kViaInitReplacement.end());
    if (counters.intallPatches > 0)
        image.insert(image.end(), kFullInitReplacement.begin(), kFullInitReplacement.end());
    if (static_cast<std::int32_t>(image.size()) > loadedLength)
        report.appended = AppendedRange{loadedLength, static_cast<std::int32_t>(image.size()) - loadedLength};
    report.outcome = PatchOutcome::Patched;
    report.finalLength = static_cast<std::int32_t>(image.size());
    return report;
}

std::int32_t executedSites(const PatchReport& report) {
    return static_cast<std::int32_t>(std::count_if(report.sites.begin(), report.sites.end(),
                                                   [](const PatchSite& s) { return s.executed == true; }));
}

std::int32_t unreachedPatches(const PatchReport& report) {
    return static_cast<std::int32_t>(
        std::count_if(report.sites.begin(), report.sites.end(),
                      [](const PatchSite& s) { return s.patched && !s.reached; }));
}

}  // namespace romfix
