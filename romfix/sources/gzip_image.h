#pragma once
// A .gz input: one image, named after the file without ".gz".

#include "romfix/sources/image_sources.h"

#include <cstddef>
#include <filesystem>

namespace romfix::sources {

// Hands the image to sink.image, or notes why the file holds none. The
// image is read only when the whole stream inflates and every check value
// matches; a mismatch is a ReadError ("damaged gzip data: CRC error").
// Returns the number of images: 0 or 1.
std::size_t readGzipImage(const std::filesystem::path& input, const SourceSink& sink,
                          const ReadOptions& options);

}  // namespace romfix::sources
