#pragma once
// The folder side of readInput.

#include "romfix/sources/source_image.h"

#include <cstddef>
#include <filesystem>

namespace romfix::sources {

// Hands every *.bin file in root and below to sink.image, in path order.
// Special files are skipped with a note and never opened; links to folders
// are not followed. Returns the number of images.
std::size_t walkFolder(const std::filesystem::path& root, const SourceSink& sink);

}  // namespace romfix::sources
