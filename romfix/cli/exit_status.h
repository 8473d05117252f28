#pragma once
// romfix-cli's exit status, one per kind of result.

#include "romfix/run/patch_run.h"

namespace romfix::cli {

enum ExitStatus {
    kPatched = 0,
    kIoError = 1,  // the input or output could not be read or written
    kRefused = 2,  // not found, not valid, header overrun, or a bad command line
    kNotPatched = 3,
};

// The status of one image file's run, before anything is written.
inline ExitStatus exitStatusFor(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Patched: return kPatched;
    case RunOutcome::NotPatched: return kNotPatched;
    case RunOutcome::FileNotFound:
    case RunOutcome::NotValid:
    case RunOutcome::HeaderOverrun: return kRefused;
    case RunOutcome::ReadError: return kIoError;
    }
    return kIoError;
}

}  // namespace romfix::cli
