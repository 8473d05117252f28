#include "romfix/sources/image_sources.h"
#include "romfix/sources/input_file.h"

#include "plumbing/fill_buffer.h"
#include "plumbing/regular_file.h"

#include <system_error>
#include <utility>

#include <sys/stat.h>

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

SourceImage readImageStream(int fd, const std::string& name) {
    SourceImage image;
    image.name = name;
    // One byte past the limit tells a stream too long for an image.
    constexpr auto kLimit = static_cast<std::size_t>(kMaxImageSize) + 1;
    Image bytes(kLimit);
    const plumbing::Filled filled = plumbing::fillBuffer(fd, bytes);
    if (filled.error != 0) {
        image.outcome = ReadOutcome::ReadError;
        image.reason = std::generic_category().message(filled.error);
        return image;
    }
    if (filled.size == kLimit) {
        image.outcome = ReadOutcome::TooLarge;
        // A redirected file tells its length; a pipe does not.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kMaxImageSize)
            image.length = static_cast<std::int64_t>(info.st_size);
        return image;
    }
    bytes.resize(filled.size);
    image.outcome = ReadOutcome::Read;
    image.bytes = std::move(bytes);
    return image;
}

}  // namespace romfix::sources
