#pragma once
// romfix-cli's exit status for one image file, from its outcome's row.

#include "romfix/messages/run_outcomes.h"

namespace romfix::cli {

using romfix::ExitStatus;
using romfix::kIoError;
using romfix::kNotPatched;
using romfix::kPatched;
using romfix::kRefused;
using romfix::kSitesRefused;

// refusedSites: the redirects the run left alone; written: the image (or
// its unchanged copy) is where -o or --out-dir said.
inline ExitStatus exitStatusFor(RunOutcome outcome, int refusedSites, bool written = false) {
    const OutcomeRow& row = outcomeRow(outcome);
    if (refusedSites > 0 && !row.refusedVerdict.empty())
        return kSitesRefused;
    return written && row.exitStatus == kNotPatched ? kPatched : row.exitStatus;
}

}  // namespace romfix::cli
