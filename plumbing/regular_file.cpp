#include "plumbing/regular_file.h"

#include "plumbing/file_descriptor.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plumbing {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileVersion versionOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

FileRead outcome(ReadOutcome outcome, int error = 0) {
    FileRead read;
    read.outcome = outcome;
    read.error = error;
    return read;
}

FileRead notRegular(const struct stat& info) {
    return outcome(ReadOutcome::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : 0);
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return outcome(errno == ENOENT ? ReadOutcome::NotFound : ReadOutcome::Error, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info);
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return outcome(errno == ENOENT ? ReadOutcome::NotFound : ReadOutcome::Error, errno);
    if (::fstat(fd.get(), &info) != 0)
        return outcome(ReadOutcome::Error, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info);

    FileRead read = outcome(ReadOutcome::TooLarge);
    read.version = versionOf(info);
    if (maxBytes < 0 || info.st_size > maxBytes)
        return read;

    // One byte more than may be kept shows a file that grew since the fstat.
    const auto limit = static_cast<std::size_t>(maxBytes) + 1;
    read.bytes.resize(std::min(static_cast<std::size_t>(info.st_size) + 1, limit));
    std::size_t total = 0;
    for (;;) {
        if (total == read.bytes.size()) {
            if (total == limit)
                break;
            read.bytes.resize(std::min(std::max<std::size_t>(total * 2, 4096), limit));
        }
        const ssize_t got = ::read(fd.get(), read.bytes.data() + total, read.bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read.bytes.clear();
            read.outcome = ReadOutcome::Error;
            read.error = errno;
            return read;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (total > static_cast<std::size_t>(maxBytes)) {
        read.bytes.clear();
        return read;
    }
    read.bytes.resize(total);
    read.outcome = ReadOutcome::Read;
    return read;
}

std::optional<FileVersion> currentVersion(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return versionOf(info);
}

}  // namespace plumbing
