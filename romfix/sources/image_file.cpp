#include "romfix/sources/image_sources.h"
#include "romfix/sources/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace romfix::sources {

SourceImage readImageFile(const std::filesystem::path& path) {
    SourceImage image;
    image.name = path.string();
    image.relative = path.filename();

    OpenedInput input = openInput(path);
    if (input.outcome != ReadOutcome::Read) {
        image.outcome = input.outcome;
        image.reason = std::move(input.reason);
        return image;
    }
    struct stat info {};
    if (::fstat(input.fd.get(), &info) == 0 && info.st_size > kMaxImageSize) {
        image.outcome = ReadOutcome::TooLarge;
        image.length = info.st_size;
        return image;
    }

    // One byte more than may fit shows a file that grew since the fstat.
    constexpr auto kMaxSize = static_cast<std::size_t>(kMaxImageSize);
    image.bytes.resize(kMaxSize + 1);
    std::size_t total = 0;
    while (total < image.bytes.size()) {
        const ssize_t got = ::read(input.fd.get(), image.bytes.data() + total, image.bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            image.bytes.clear();
            image.outcome = ReadOutcome::ReadError;
            image.reason = std::generic_category().message(errno);
            return image;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (total > kMaxSize) {
        image.bytes.clear();
        image.outcome = ReadOutcome::TooLarge;
        return image;
    }
    image.bytes.resize(total);
    image.outcome = ReadOutcome::Read;
    return image;
}

}  // namespace romfix::sources
