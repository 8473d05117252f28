#include "romfix/messages/run_outcomes.h"

#include <array>

namespace romfix {

namespace {

// clang-format off
constexpr std::array kOutcomeRows{
    OutcomeRow{RunOutcome::Patched,       "patched",        "patched",
               "Patched",
               "Partly fixed", "",
               kPatched,    true,  std::nullopt,         BoxForm::NameAbove,    false},
    OutcomeRow{RunOutcome::NotPatched,    "not patched",    "not patched",
               "Nothing to patch",
               "Not fixed",    "",
               kNotPatched, true,  std::nullopt,         BoxForm::NameAbove,    false},
    OutcomeRow{RunOutcome::FileNotFound,  "file not found", "files not found",
               "Not patched: the file was not found.",
               "",             kFileNotFoundMessage.text,
               kRefused,    false, kFileNotFoundMessage, BoxForm::NameAbove,    false},
    OutcomeRow{RunOutcome::NotValid,      "not valid",      "not valid",
               "Not patched: not a valid Vectrex ROM image.",
               "",             kNotValidMessage.text,
               kRefused,    false, kNotValidMessage,     BoxForm::ReasonBelow,  false},
    OutcomeRow{RunOutcome::HeaderOverrun, "header overrun", "header overruns",
               "Not patched: the title list runs past the end of the image.",
               "",             "the title list runs past the end of the image",
               kRefused,    true,  std::nullopt,         BoxForm::NameAbove,    false},
    OutcomeRow{RunOutcome::ReadError,     "read error",     "read errors",
               "Not patched: the file could not be read.",
               "",             "cannot read the file",
               kIoError,    false, kUnreadMemberMessage, BoxForm::ReasonBehind, true},
};
// clang-format on

// A row for each outcome, at the outcome's own place.
constexpr bool inOutcomeOrder() {
    for (std::size_t n = 0; n < kOutcomeRows.size(); ++n)
        if (kOutcomeRows[n].outcome != static_cast<RunOutcome>(n))
            return false;
    return kOutcomeRows.size() == static_cast<std::size_t>(RunOutcome::ReadError) + 1;
}
static_assert(inOutcomeOrder());

}  // namespace

std::span<const OutcomeRow> outcomeRows() {
    return kOutcomeRows;
}

const OutcomeRow& outcomeRow(RunOutcome outcome) {
    return kOutcomeRows[static_cast<std::size_t>(outcome)];
}

}  // namespace romfix
