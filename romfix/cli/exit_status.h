#pragma once
// romfix-cli's exit status, one per kind of result.

#include "romfix/run/patch_run.h"

namespace romfix::cli {

enum ExitStatus {
    kPatched = 0,
    kIoError = 1,  // the input or output could not be read or written
    kRefused = 2,  // not found, not valid, header overrun, or a bad command line
    kNotPatched = 3,
    kSitesRefused = 4,  // a redirect was left alone: the image would grow too large
};

// The status of one image file's run, before anything is written.
// refusedSites: the redirects the run left alone.
inline ExitStatus exitStatusFor(RunOutcome outcome, int refusedSites) {
    switch (outcome) {
    case RunOutcome::Patched: return refusedSites > 0 ? kSitesRefused : kPatched;
    case RunOutcome::NotPatched: return refusedSites > 0 ? kSitesRefused : kNotPatched;
    case RunOutcome::FileNotFound:
    case RunOutcome::NotValid:
    case RunOutcome::HeaderOverrun: return kRefused;
    case RunOutcome::ReadError: return kIoError;
    }
    return kIoError;
}

}  // namespace romfix::cli
