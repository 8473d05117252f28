#pragma once
// Writes a patched image to a file so that a failure never costs the file
// that was there before, and nothing but a regular file is ever replaced.

#include "plumbing/replace_file.h"
#include "romfix/image/cartridge_image.h"

#include <filesystem>

namespace romfix {

using plumbing::WriteOutcome;
using plumbing::WriteResult;

// Whether an existing file at the target may be replaced.
enum class Replace {
    Never,    // the name must be free when the file is put in place, checked atomically
    Allowed,  // an existing regular file is replaced in one step
};

// Writes the image's bytes through a temporary ".romfix-*.tmp" file beside
// the target (mode 0666 less the umask, as any new file), as
// plumbing::replaceFile does: a symbolic link to a regular file is followed
// and the file it names is replaced; a link that leads nowhere or to anything
// else is refused. Whatever the outcome, no temporary file is left behind.
WriteResult writeImageFile(const std::filesystem::path& target, const Image& image, Replace replace);

}  // namespace romfix
