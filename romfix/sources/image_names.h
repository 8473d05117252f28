#pragma once
// Which names are images, in folders and archives alike.

#include <string>

namespace romfix::sources {

// True when text ends in ending, in any case of ASCII letters; ending is
// given in lower case.
bool endsWithIgnoringCase(const std::string& text, const std::string& ending);

// A name ending in ".bin", any case.
bool isImageName(const std::string& name);

}  // namespace romfix::sources
