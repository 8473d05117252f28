#include "romfix/sources/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace romfix::sources {

OpenedInput openInput(const std::filesystem::path& path) {
    OpenedInput opened;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        opened.outcome = error == ENOENT ? ReadOutcome::FileNotFound : ReadOutcome::ReadError;
        opened.reason = std::generic_category().message(error);
        return opened;
    }
    // Checked before opening: opening a device can have effects of its own.
    if (!S_ISREG(info.st_mode)) {
        opened.reason =
            S_ISDIR(info.st_mode) ? std::generic_category().message(EISDIR) : "not a regular file";
        return opened;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        opened.reason = std::generic_category().message(errno);
        return opened;
    }
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        opened.reason = "not a regular file";
        return opened;
    }
    opened.outcome = ReadOutcome::Read;
    opened.fd = std::move(fd);
    return opened;
}

}  // namespace romfix::sources
