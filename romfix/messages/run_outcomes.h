#pragma once
// Each way a run of one image can end, with all that the front ends say of
// it: one row per outcome for the window, romfix-cli's reports and its exit
// status.

#include "romfix/messages/run_messages.h"
#include "romfix/run/patch_run.h"

#include <optional>
#include <span>
#include <string_view>

namespace romfix {

// romfix-cli's exit status.
enum ExitStatus {
    kPatched = 0,
    kIoError = 1,  // the input or output could not be read or written
    kRefused = 2,  // not found, not valid, header overrun, or a bad command line
    kNotPatched = 3,
    kSitesRefused = 4,  // a redirect was left alone: the image would grow too large
};

// Where the window's box sets the image's name and the run's reason around
// the row's text.
enum class BoxForm {
    NameAbove,     // "NAME\nFile not found!"
    ReasonBelow,   // "Not a valid Vectrex ROM image!\nNAME: REASON"
    ReasonBehind,  // "NAME\nThe image could not be read: REASON"
};

struct OutcomeRow {
    RunOutcome outcome;
    std::string_view name;     // in JSON, a batch line and the tally: "not valid"
    std::string_view several;  // the tally's words for any count but one: "read errors"
    // The single report's last line. For a run that was scanned, its start:
    // what became of the output follows.
    std::string_view verdict;
    // The start instead when a redirect was refused; empty when none can be.
    std::string_view refusedVerdict;
    // romfix-cli's line on standard error, behind the image's name, for an
    // image it refused; empty for the others.
    std::string_view refusal;
    ExitStatus exitStatus;       // for one image file, nothing refused or written
    bool windowShowsImage;       // the window fills its input panel
    std::optional<Message> box;  // what the window shows instead
    BoxForm boxForm;
    // Only for an archive's member: a plain file with this outcome ends the
    // load silently.
    bool boxForMembersOnly;
};

// In the order the batch tally counts them.
std::span<const OutcomeRow> outcomeRows();

const OutcomeRow& outcomeRow(RunOutcome outcome);

}  // namespace romfix
