#pragma once
// Which names are images, in folders and archives alike.

#include "romfix/sources/source_image.h"

#include <filesystem>
#include <string>

namespace romfix::sources {

// True when text ends in ending, in any case of ASCII letters; ending is
// given in lower case.
bool endsWithIgnoringCase(const std::string& text, const std::string& ending);

// A name ending in ".bin", any case.
bool isImageName(const std::string& name);

// The image of the archive member `member` of input, named as reports show
// it ("games.zip:sub/x.bin"), with where it goes under an output folder
// unless the name must never become a file name; nothing read yet.
SourceImage memberImage(const std::filesystem::path& input, const std::string& member);

}  // namespace romfix::sources
