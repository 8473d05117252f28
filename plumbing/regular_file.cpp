#include "plumbing/regular_file.h"

#include "plumbing/fill_buffer.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace plumbing {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileVersion versionOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

OpenedFile refused(ReadOutcome outcome, int error) {
    OpenedFile opened;
    opened.outcome = outcome;
    opened.error = error;
    return opened;
}

OpenedFile failedAt(int error) {
    return refused(error == ENOENT ? ReadOutcome::NotFound : ReadOutcome::Error, error);
}

OpenedFile notRegular(const struct stat& info) {
    return refused(ReadOutcome::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : 0);
}

}  // namespace

OpenedFile openRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return failedAt(errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return failedAt(errno);
    // Asks the descriptor, not the path, so type and version belong to the very file that will be
    // read.
    if (::fstat(fd.get(), &info) != 0)
        return refused(ReadOutcome::Error, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info);
    OpenedFile opened;
    opened.outcome = ReadOutcome::Read;
    opened.fd = std::move(fd);
    opened.version = versionOf(info);
    return opened;
}

FileRead readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes) {
    OpenedFile opened = openRegularFile(path);
    FileRead read;
    read.outcome = opened.outcome;
    read.error = opened.error;
    if (opened.outcome != ReadOutcome::Read)
        return read;

    read.outcome = ReadOutcome::TooLarge;
    read.version = opened.version;
    if (maxBytes < 0 || opened.version.size > maxBytes)
        return read;

    // One byte more than may be kept shows a file that grew since the fstat.
    const auto limit = static_cast<std::size_t>(maxBytes) + 1;
    read.bytes.resize(std::min(static_cast<std::size_t>(opened.version.size) + 1, limit));
    std::size_t total = 0;
    for (;;) {
        const Filled filled = fillBuffer(opened.fd.get(), std::span(read.bytes).subspan(total));
        total += filled.size;
        if (filled.error != 0) {
            read.bytes.clear();
            read.outcome = ReadOutcome::Error;
            read.error = filled.error;
            return read;
        }
        if (total < read.bytes.size() || total == limit)
            break;  // the file ended, or is too large
        read.bytes.resize(std::min(std::max<std::size_t>(total * 2, 4096), limit));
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
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return versionOf(info);
}

}  // namespace plumbing
