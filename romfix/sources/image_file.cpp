#include "romfix/sources/file_descriptor.h"
#include "romfix/sources/image_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace romfix::sources {

SourceImage readImageFile(const std::filesystem::path& path) {
    SourceImage image;
    image.outcome = ReadOutcome::ReadError;
    image.name = path.string();
    image.relative = path.filename();

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        image.outcome = error == ENOENT ? ReadOutcome::FileNotFound : ReadOutcome::ReadError;
        image.reason = std::generic_category().message(error);
        return image;
    }
    // Checked before opening: opening a device can have effects of its own.
    if (!S_ISREG(info.st_mode)) {
        image.reason = S_ISDIR(info.st_mode) ? std::generic_category().message(EISDIR) : "not a regular file";
        return image;
    }
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        image.reason = std::generic_category().message(errno);
        return image;
    }
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        image.reason = "not a regular file";
        return image;
    }
    if (info.st_size > kMaxImageSize) {
        image.outcome = ReadOutcome::TooLarge;
        return image;
    }

    // One byte more than may fit shows a file that grew since the fstat.
    constexpr auto kMaxSize = static_cast<std::size_t>(kMaxImageSize);
    image.bytes.resize(kMaxSize + 1);
    std::size_t total = 0;
    while (total < image.bytes.size()) {
        const ssize_t got = ::read(fd.get(), image.bytes.data() + total, image.bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            image.bytes.clear();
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
