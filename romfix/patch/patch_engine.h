#pragma once
// Rewrites the places in a cartridge image's game code that keep it from
// running from the flash cartridge's menu: two system ROM calls are
// redirected to routines appended to the image, and the values stored into
// VIA port B's data direction register are changed.

#include "romfix/image/cartridge_image.h"
#include "romfix/patch/pattern_table.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace romfix {

struct PatchCounters {
    std::int16_t intpiaCandidates = 0;  // JSR $F14C found
    std::int16_t intallCandidates = 0;  // JSR $F18B found
    std::int16_t storeCandidates = 0;   // stores to $D002 / <$02 found
    std::int16_t intpiaPatches = 0;     // JSR $F14C redirected
    std::int16_t intallPatches = 0;     // JSR $F18B redirected
    std::int16_t dcntrlPatches = 0;     // 0x9F changed to 0xDF
    std::int16_t cntrlPatches = 0;      // 0x41 changed to 0x01
};

enum class PatchOutcome {
    Patched,     // something was changed; the image may have grown
    NotPatched,  // no redirect and no data direction change: image unchanged
};

enum class SiteKind {
    Intpia,  // JSR $F14C redirected to the VIA init replacement
    Intall,  // JSR $F18B redirected to the full init replacement
    Dcntrl,  // LDA/LDB #$9F or LDD #$9Fxx loaded for the data direction register
    Cntrl,   // LDD #$41xx behind the store
};

// One place the scan changed, or refused to change, in the order it met them.
struct PatchSite {
    SiteKind kind = SiteKind::Intpia;
    std::int32_t offset = 0;           // first byte of the instruction: the JSR, or the load
    bool patched = true;               // false for a redirect refused as too large
    std::vector<std::uint8_t> before;  // the whole instruction as the live image held it
    std::vector<std::uint8_t> after;   // the same bytes once changed (equal to before if refused)
    // The offset is the first byte of an instruction on a traced code path
    // of the image as loaded; false for a match in data, or in code that only
    // a jump table or a copy to RAM leads to.
    bool reached = false;
    // With a trace: whether it logged an instruction starting at the offset.
    std::optional<bool> executed;
};

// A byte changed in place: its value as loaded and as left by the run.
struct ByteChange {
    std::int32_t offset = 0;
    std::uint8_t before = 0;
    std::uint8_t after = 0;
    friend bool operator==(const ByteChange&, const ByteChange&) = default;
};

// Where the finish put the replacement routines.
struct AppendedRange {
    std::int32_t offset = 0;  // the length as loaded
    std::int32_t length = 0;  // 25, or 33 with the full init replacement
    friend bool operator==(const AppendedRange&, const AppendedRange&) = default;
};

struct PatchReport {
    PatchCounters counters;
    std::int32_t totalPatches = 0;  // INTPIA + INTALL + DCNTRL + CNTRL patches
    PatchOutcome outcome = PatchOutcome::NotPatched;
    std::int32_t finalLength = 0;           // the loaded length, plus 25 or 33 when routines were appended
    std::vector<PatchSite> sites;           // as the scan recorded them, in scan order
    std::vector<ByteChange> changes;        // net change of each byte, by increasing offset
    std::optional<AppendedRange> appended;  // none when nothing was appended
    double codeCoverage = 0;  // bytes behind the header on traced code as loaded, 0 to 1; patchImage sets it
    std::string_view executedBy = "trace";  // what logged the executed instructions: "trace" or "run"
};

// What a run has to tell the user, as values; each front end has the words.
enum class PatchEvent {
    IntpiaRefused,  // a JSR $F14C left alone: the image would reach kMaxImageSize bytes
    IntallRefused,  // a JSR $F18B left alone: the image would reach kMaxImageSize bytes
    NotPatched,     // nothing was changed: no conflicts found
};

// INTPIA + INTALL + DCNTRL + CNTRL patches.
std::int32_t totalPatches(const PatchCounters& counters);

// First half of a patch run: scans the image from headerEnd to its last byte,
// changing it in place (later matches see earlier changes). counters must be
// zero on entry. Every change and every refused redirect is appended to sites
// as it is made, with its reached mark from a walk of the code as the image
// was on entry; returns the share of the bytes behind the header that walk
// traced. With trace, the addresses a trace logged: the walk starts from
// them too, and each site says whether it was executed.
double scan(Image& image, std::int32_t headerEnd, PatchCounters& counters, std::vector<PatchSite>& sites,
            const std::vector<std::int32_t>* trace = nullptr);

// Second half: decides whether the image was patched, appends the replacement
// routines the redirects need and reports. The sites the scan recorded go
// into the report, with the byte changes they add up to.
PatchReport finish(Image& image, const PatchCounters& counters, std::vector<PatchSite> sites = {});

// scan and finish in one, with the code coverage.
PatchReport patchImage(Image& image, std::int32_t headerEnd,
                       const std::vector<std::int32_t>* trace = nullptr);

// The run's events in the order the user meets them: one per refused
// redirect in scan order, then NotPatched when nothing was changed.
std::vector<PatchEvent> patchEvents(const PatchReport& report);

// The sites a trace logged as executed.
std::int32_t executedSites(const PatchReport& report);

// The patches that no traced code path reaches: they may have changed data.
std::int32_t unreachedPatches(const PatchReport& report);

// The bytes the sites changed, one entry per byte by increasing offset: the
// value before the first change and after the last; bytes that end as they
// were are left out.
std::vector<ByteChange> byteChanges(const std::vector<PatchSite>& sites);

}  // namespace romfix
