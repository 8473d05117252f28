#pragma once
// Why an image was refused as not valid, in the words every front end
// shows behind "Not a valid Vectrex ROM image!".

#include "romfix/run/patch_run.h"

#include <string>

namespace romfix {

// "65536 bytes; an image holds at most 32768", or that the header is missing.
std::string invalidImageReason(const InvalidImage& invalid);

}  // namespace romfix
