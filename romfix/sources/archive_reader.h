#pragma once
// The .zip, .7z and .tar side of readInput, through libarchive.

#include "romfix/sources/image_sources.h"

#include <cstddef>
#include <filesystem>

namespace romfix::sources {

// Hands every *.bin member to sink.image, in archive order. A tar hard link
// is the member it links to under its own name; symbolic links, FIFOs and
// devices are skipped with a note. A gzip-compressed tar is inflated to its
// end and checked first: when a check value does not match, every image in
// it is a ReadError. What keeps the archive from being read is a note.
// Returns the number of images.
std::size_t readArchive(const std::filesystem::path& input, const SourceSink& sink,
                        const ReadOptions& options);

}  // namespace romfix::sources
