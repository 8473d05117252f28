#pragma once
// The archive side of readInput.

#include "romfix/sources/image_sources.h"

#include <cstddef>
#include <filesystem>

namespace romfix::sources {

// Hands every *.bin member of an archive (or the one image of a .gz) to
// sink.image, in archive order; what keeps the archive from being read is a
// note. Returns the number of images.
std::size_t readArchive(const std::filesystem::path& input, InputKind kind, const SourceSink& sink);

}  // namespace romfix::sources
