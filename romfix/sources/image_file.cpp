#include "romfix/sources/image_sources.h"
#include "romfix/sources/input_file.h"

#include "plumbing/regular_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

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
    std::size_t total = 0;
    while (total < kLimit) {
        const ssize_t got = ::read(fd, bytes.data() + total, kLimit - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            image.outcome = ReadOutcome::ReadError;
            image.reason = std::generic_category().message(errno);
            return image;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (total == kLimit) {
        image.outcome = ReadOutcome::TooLarge;
        // A redirected file tells its length; a pipe does not.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kMaxImageSize)
            image.length = static_cast<std::int64_t>(info.st_size);
        return image;
    }
    bytes.resize(total);
    image.outcome = ReadOutcome::Read;
    image.bytes = std::move(bytes);
    return image;
}

}  // namespace romfix::sources
