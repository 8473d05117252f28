#include "romfix/sources/image_sources.h"
#include "romfix/sources/input_file.h"

#include "plumbing/regular_file.h"

#include <utility>

namespace romfix::sources {

SourceImage readImageFile(const std::filesystem::path& path) {
    SourceImage image;
    image.name = path.string();
    image.relative = path.filename();

    plumbing::FileRead read = plumbing::readRegularFile(path, kMaxImageSize);
    InputOutcome described = inputOutcome(read.outcome, read.error);
    image.outcome = described.outcome;
    image.reason = std::move(described.reason);
    if (image.outcome == ReadOutcome::Read)
        image.bytes = std::move(read.bytes);
    // Known only when the file said so before it was read; one that grew
    // while read is too large by an unknown length.
    if (image.outcome == ReadOutcome::TooLarge && read.version.size > kMaxImageSize)
        image.length = read.version.size;
    return image;
}

}  // namespace romfix::sources
