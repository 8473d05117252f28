#pragma once
// Writes a patched image to a file so that a failure never costs the file
// that was there before.

#include "romfix/image/cartridge_image.h"

#include <QString>

#include <optional>

namespace romfix {

// Writes the image's bytes, nothing else, to a temporary file beside the
// target and renames it over the target once it is whole. Returns the
// reason on failure, when the target is as it was.
std::optional<QString> writeImageFile(const QString& path, const Image& image);

}  // namespace romfix
