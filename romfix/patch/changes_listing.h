#pragma once
// The changes of a patch run as text, one line per site, for a report or a
// window to show.

#include "romfix/patch/patch_engine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace romfix {

// "INTPIA", "INTALL", "DCNTRL", "CNTRL".
std::string siteKindName(SiteKind kind);

// The instruction as a listing writes it: "JSR $F18B", "LDA #$9F",
// "LDD #$9F00". A load of D cut short by the end of the image shows its
// missing byte as "??".
std::string instructionText(const std::vector<std::uint8_t>& bytes);

// Ends the line of a site that a trace logged as executed.
inline constexpr std::string_view kExecutedMark = "executed";

// The line behind the sites when a trace was given or a run made: "the
// trace confirms N of M sites", "the run confirms ...".
std::string traceSummary(const PatchReport& report);

// Ends the line of a site that no traced code path reaches.
inline constexpr std::string_view kNotReachedMark =
    "not on a traced code path: may be data, or code reached only through a jump table";

// One line per site in scan order, then one for the appended routines:
//   0016  INTPIA  BD F1 4C -> BD 00 64  JSR $F14C -> JSR $0064
//   0019  DCNTRL  86 9F    -> 86 DF     LDA #$9F  -> LDA #$DF
//   0022  INTALL  BD F1 8B -> BD F1 8B  JSR $F18B -> JSR $F18B  refused: image too large
//   0030  DCNTRL  86 9F    -> 86 DF     LDA #$9F  -> LDA #$DF  not on a traced code path: ...
//   0064  append  25 bytes: VIA init replacement
// With a trace, executed sites end in "executed" and a summary line follows
// the sites. Every line ends with '\n'; an empty string when there is
// nothing to list.
std::string changesListing(const PatchReport& report);

}  // namespace romfix
