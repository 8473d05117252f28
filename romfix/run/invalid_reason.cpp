#include "romfix/run/invalid_reason.h"

namespace romfix {

std::string invalidImageReason(const InvalidImage& invalid) {
    if (!invalid.tooLarge)
        return "it does not start with the \"g GCE \" header";
    const std::string limit = std::to_string(kMaxImageSize);
    // A stream shows that it is too long, not how long it is.
    const std::string length = invalid.length ? std::to_string(*invalid.length) : "more than " + limit;
    return length + " bytes; an image holds at most " + limit;
}

}  // namespace romfix
