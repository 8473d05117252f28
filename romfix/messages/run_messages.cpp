/*
 * Looks up the message for a patch event in a fixed table and renders message text with the line
 * break the caller wants.
 */
#include "romfix/messages/run_messages.h"

#include <algorithm>
#include <array>

namespace romfix {

namespace {

struct EventMessage {
    PatchEvent event;
    Message message;
};

// The views point at string literals, so a Message copied out of the table stays valid for the
// whole run.
constexpr std::array kEventMessages{
    EventMessage{PatchEvent::IntpiaRefused, {"ROM Image too large for INTPIA patch!", "Patch"}},
    EventMessage{PatchEvent::IntallRefused, {"ROM Image too large for INTALL patch!", "Patch"}},
    EventMessage{PatchEvent::NotPatched,
                 {"No conflicts detected.\nThe ROM image has not been patched.", "Patch"}},
};

}  // namespace

Message eventMessage(PatchEvent event) {
    const auto* entry = std::find_if(kEventMessages.begin(), kEventMessages.end(),
                                     [event](const EventMessage& e) { return e.event == event; });
    // An event without a table entry gives an empty text and title.
    return entry != kEventMessages.end() ? entry->message : Message{};
}

std::string messageText(const Message& message, char lineBreak) {
    std::string text(message.text);
    std::replace(text.begin(), text.end(), '\n', lineBreak);
    return text;
}

}  // namespace romfix
