#pragma once
// What the user reads about a run, in one place for the window and
// romfix-cli: each event and refusal with its box text and title.

#include "romfix/patch/patch_engine.h"

#include <string>
#include <string_view>

namespace romfix {

struct Message {
    std::string_view text;  // lines separated by '\n'
    std::string_view title;
};

// The texts of a run that was refused; the window puts the path in front of
// the not-found text.
inline constexpr Message kFileNotFoundMessage{"File not found!", "Load"};
inline constexpr Message kNotValidMessage{"Not a valid Vectrex ROM image!", "Load"};
// An archive's member that was found but could not be read, the reason behind.
inline constexpr Message kUnreadMemberMessage{"The image could not be read", "Load"};
// Why an archive or folder gave no image, when nothing more is known.
inline constexpr std::string_view kNoImagesFound = "no images found";

Message eventMessage(PatchEvent event);

// The message's text with lineBreak between its lines: '\n' on screen and
// on a terminal, '\r' in romfix-cli's JSON warnings, which always had it.
std::string messageText(const Message& message, char lineBreak);

}  // namespace romfix
