#pragma once
// The folder side of readInput.

#include "romfix/sources/source_image.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace romfix::sources {

// Hands every *.bin file in root and below to sink.image, in path order.
// Special files are skipped with a note and never opened; links to folders
// are not followed; the excluded folder, if it exists, is left out with all
// it holds, whatever path leads to it. Returns the number of images.
std::size_t walkFolder(const std::filesystem::path& root, const SourceSink& sink,
                       const std::optional<std::filesystem::path>& excluded);

}  // namespace romfix::sources
