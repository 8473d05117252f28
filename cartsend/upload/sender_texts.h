#pragma once
// Words the window and cartsend-cli both use for an upload's outcome, so
// that the two say it alike. The transfer loop itself uses none of them.

#include "cartsend/upload/upload.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace cartsend {

inline constexpr const char* kFileChangedWarning =
    "The file changed during the transfer; the cartridge holds the version read at the start.";

// The fixed words for each outcome, one row per outcome in the order of
// UploadOutcome. `reason` is said by both front ends: cartsend-cli prints it
// behind the file's name, the window in its "Error" box unless `box` gives
// the box words of its own. Empty words: the outcome is told otherwise.
struct OutcomeWords {
    UploadOutcome outcome;
    std::string_view reason;
    std::string_view box;
};

// clang-format off
inline constexpr std::array kOutcomeWords{
    //           outcome                      reason (both)                                  box (the window's own)
    OutcomeWords{UploadOutcome::Sent,         "",                                            ""},  // the echo report, kFileChangedWarning
    OutcomeWords{UploadOutcome::NotOpened,    "",                                            "File not found"},  // reason: the system's text for the error
    OutcomeWords{UploadOutcome::NotRegular,   "not a regular file",                          "File not found"},
    OutcomeWords{UploadOutcome::TooLarge,     "File too large: at most 16 MiB can be sent",  ""},
    OutcomeWords{UploadOutcome::Stopped,      "",                                            ""},  // asked for: nothing more to tell
    OutcomeWords{UploadOutcome::SerialFailed, "",                                            ""},  // the port's text, with the device
};
// clang-format on

constexpr const OutcomeWords& outcomeWords(UploadOutcome outcome) {
    return kOutcomeWords[static_cast<std::size_t>(outcome)];
}

static_assert([] {
    for (std::size_t i = 0; i < kOutcomeWords.size(); ++i)
        if (static_cast<std::size_t>(kOutcomeWords[i].outcome) != i)
            return false;
    return kOutcomeWords.back().outcome == UploadOutcome::SerialFailed;
}());

// Why a file was not sent (NotOpened, NotRegular, TooLarge), as cartsend-cli
// says it behind the file's name.
inline std::string refusalReason(const UploadResult& result) {
    const OutcomeWords& words = outcomeWords(result.outcome);
    return words.reason.empty() ? std::string(std::strerror(result.error)) : std::string(words.reason);
}

// The same as the window's "Error" box says it: an empty first line, then
// the words.
inline std::string refusalBoxText(UploadOutcome outcome) {
    const OutcomeWords& words = outcomeWords(outcome);
    return '\r' + std::string(words.box.empty() ? words.reason : words.box);
}

// For a transfer that ended before its last byte: the cartridge holds part
// of the file. `sent` data bytes of `total` went out.
inline std::string stoppedAtText(std::int64_t sent, std::int64_t total) {
    return "The transfer stopped at byte " + std::to_string(sent) + " of " + std::to_string(total) +
           "; the cartridge holds part of the file: reset it before sending again.";
}

}  // namespace cartsend
