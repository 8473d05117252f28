#pragma once
// Rewrites the places in a cartridge image's game code that keep it from
// running from the flash cartridge's menu: two system ROM calls are
// redirected to routines appended to the image, and the values stored into
// VIA port B's data direction register are changed.

#include "romfix/image/cartridge_image.h"
#include "romfix/patch/pattern_table.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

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

// Shows a warning and returns once the user has acknowledged it. A '\r' in
// the text starts a new line.
using Notify = std::function<void(std::string_view text, std::string_view title)>;

enum class PatchOutcome {
    Patched,     // something was changed; the image may have grown
    NotPatched,  // no redirect and no data direction change: image unchanged
};

struct PatchReport {
    PatchCounters counters;
    std::int32_t totalPatches = 0;  // INTPIA + INTALL + DCNTRL + CNTRL patches
    PatchOutcome outcome = PatchOutcome::NotPatched;
    std::int32_t finalLength = 0;   // L, L + 25 or L + 33
};

// INTPIA + INTALL + DCNTRL + CNTRL patches.
std::int32_t totalPatches(const PatchCounters& counters);

// First half of a patch run: scans the image from headerEnd to its last byte,
// changing it in place (later matches see earlier changes). counters must be
// zero on entry. Refused redirects are reported through notify as they occur.
void scan(const PatternTable& table, Image& image, std::int32_t headerEnd,
          PatchCounters& counters, const Notify& notify);

// Second half: decides whether the image was patched, appends the replacement
// routines the redirects need and reports. Shows the no-conflicts message
// through notify when nothing was changed.
PatchReport finish(Image& image, const PatchCounters& counters, const Notify& notify);

}  // namespace romfix
