#include "romfix/patch/patch_engine.h"

#include "romfix/patch/appended_routines.h"

#include <algorithm>

namespace romfix {

namespace {

constexpr std::uint8_t kDdrValue = 0xDF;    // replaces 0x9F in the data direction value
constexpr std::uint8_t kCntrlValue = 0x01;  // replaces 0x41 loaded behind the store
constexpr std::int32_t kViaInitLength = static_cast<std::int32_t>(kViaInitReplacement.size());
constexpr std::int32_t kBothRoutinesLength =
    kViaInitLength + static_cast<std::int32_t>(kFullInitReplacement.size());
constexpr std::string_view kPatchTitle = "Patch";

// One scan over one image. Reads and writes go through the accessors below,
// which never touch a byte outside the image.
class Scanner {
public:
    Scanner(const PatternTable& table, Image& image, PatchCounters& counters, const Notify& notify)
        : m_table(table), m_image(image), m_counters(counters), m_notify(notify),
          m_length(static_cast<std::int32_t>(image.size())),
          m_viaInitAddress(m_length),
          m_fullInitAddress(m_length + kViaInitLength) {}

    void run(std::int32_t headerEnd) {
        for (std::int32_t i = std::max<std::int32_t>(headerEnd, 0); i < m_length; ++i) {
            for (const Pattern& pattern : m_table.patterns) {
                if (matches(i, pattern)) {
                    handle(i, pattern.handler);
                    break;
                }
            }
        }
    }

private:
    bool matches(std::int32_t i, const Pattern& pattern) const {
        const auto length = static_cast<std::int32_t>(pattern.length);
        if (i + length > m_length) return false;
        for (std::int32_t k = 0; k < length; ++k)
            if (byte(i + k) != pattern.bytes[static_cast<std::size_t>(k)]) return false;
        return true;
    }

    // A pair that would reach outside the image matches nothing.
    bool pairAt(std::int32_t index, const BytePair& pair) const {
        return index >= 0 && index + 1 < m_length && byte(index) == pair.first
            && byte(index + 1) == pair.second;
    }

    std::uint8_t byte(std::int32_t index) const { return m_image[static_cast<std::size_t>(index)]; }
    void write(std::int32_t index, std::uint8_t value) { m_image[static_cast<std::size_t>(index)] = value; }

    void writeAddress(std::int32_t callAt, std::int32_t address) {
        write(callAt + 1, static_cast<std::uint8_t>(address >> 8));
        write(callAt + 2, static_cast<std::uint8_t>(address & 0xFF));
    }

    void warn(std::string_view text) {
        if (m_notify) m_notify(text, kPatchTitle);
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
            warn("ROM Image too large for INTPIA patch!");
            return;
        }
        writeAddress(i, m_viaInitAddress);
        ++m_counters.intpiaPatches;
    }

    // The full init replacement needs the VIA init replacement in front of it.
    void redirectIntall(std::int32_t i) {
        ++m_counters.intallCandidates;
        if (m_length + kBothRoutinesLength >= kMaxImageSize) {
            warn("ROM Image too large for INTALL patch!");
            return;
        }
        writeAddress(i, m_fullInitAddress);
        ++m_counters.intallPatches;
    }

    // STA/STD: the value comes from LDD #$9Fxx or LDA #$9F right in front,
    // or from LDA #$9F with one two-byte instruction between; only in the last
    // case may an LDD #$41xx behind the store carry the control value.
    void storeAOrD(std::int32_t i) {
        ++m_counters.storeCandidates;
        if (pairAt(i - 3, m_table.loadD9F)) {
            write(i - 2, kDdrValue);
            ++m_counters.dcntrlPatches;
        } else if (pairAt(i - 2, m_table.loadA9F)) {
            write(i - 1, kDdrValue);
            ++m_counters.dcntrlPatches;
        } else if (pairAt(i - 4, m_table.loadA9F)) {
            write(i - 3, kDdrValue);
            ++m_counters.dcntrlPatches;
            if (pairAt(i + 3, m_table.loadD41)) {
                write(i + 4, kCntrlValue);
                ++m_counters.cntrlPatches;
            }
        }
    }

    // STB: only LDB #$9F right in front counts.
    void storeB(std::int32_t i) {
        ++m_counters.storeCandidates;
        if (pairAt(i - 2, m_table.loadB9F)) {
            write(i - 1, kDdrValue);
            ++m_counters.dcntrlPatches;
        }
    }

    const PatternTable& m_table;
    Image& m_image;
    PatchCounters& m_counters;
    const Notify& m_notify;
    const std::int32_t m_length;           // L, fixed for the whole scan
    const std::int32_t m_viaInitAddress;   // A1 = L
    const std::int32_t m_fullInitAddress;  // A2 = L + 25
};

}  // namespace

void scan(const PatternTable& table, Image& image, std::int32_t headerEnd,
          PatchCounters& counters, const Notify& notify) {
    Scanner(table, image, counters, notify).run(headerEnd);
}

std::int32_t totalPatches(const PatchCounters& counters) {
    return std::int32_t{counters.intpiaPatches} + counters.intallPatches + counters.dcntrlPatches
         + counters.cntrlPatches;
}

PatchReport finish(Image& image, const PatchCounters& counters, const Notify& notify) {
    PatchReport report;
    report.counters = counters;
    report.totalPatches = totalPatches(counters);

    if (counters.intallPatches == 0 && counters.intpiaPatches == 0 && counters.dcntrlPatches == 0) {
        if (notify) notify("No conflicts detected.\rThe ROM image has not been patched.", kPatchTitle);
        report.outcome = PatchOutcome::NotPatched;
        report.finalLength = static_cast<std::int32_t>(image.size());
        return report;
    }

    if (counters.intallPatches > 0 || counters.intpiaPatches > 0)
        image.insert(image.end(), kViaInitReplacement.begin(), kViaInitReplacement.end());
    if (counters.intallPatches > 0)
        image.insert(image.end(), kFullInitReplacement.begin(), kFullInitReplacement.end());
    report.outcome = PatchOutcome::Patched;
    report.finalLength = static_cast<std::int32_t>(image.size());
    return report;
}

}  // namespace romfix
