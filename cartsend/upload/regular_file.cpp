/*
 * Reads a whole regular file into memory, up to a size limit, along with a FileVersion describing
 * its state. readRegularFile opens the path once and asks everything else of that descriptor, so
 * type, version and bytes belong to the same file even if the path is replaced meanwhile.
 * currentVersion looks the path up afresh, which gives a value to compare with the earlier one.
 */
#include "cartsend/upload/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cartsend {

namespace {

FileVersion versionOf(const struct stat& info) {
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// Closes the file on every return path; a copy would close the same descriptor twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes) {
    FileRead read;
    // O_NONBLOCK keeps the open of a FIFO without a writer, or of a device
    // waiting for carrier, from hanging; it changes nothing for a regular file.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        read.error = errno;
        read.outcome = read.error == ENOENT ? ReadOutcome::NotFound : ReadOutcome::Error;
        return read;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        read.error = errno;
        return read;
    }
    read.version = versionOf(info);
    if (!S_ISREG(info.st_mode)) {
        read.outcome = ReadOutcome::NotRegular;
        return read;
    }
    if (info.st_size > maxBytes) {
        read.outcome = ReadOutcome::TooLarge;
        return read;
    }
    // One byte more than allowed tells a file that grew meanwhile.
    const auto limit = static_cast<std::size_t>(maxBytes) + 1;
    // The spare byte leaves room for the read that returns 0 at the end: a 100-byte file gets 101
    // bytes and needs no growth.
    read.bytes.resize(std::min(limit, static_cast<std::size_t>(info.st_size) + 1));
    std::size_t filled = 0;
    for (;;) {
        // There must be room before each read, since a read of zero bytes returns 0 and would pass
        // for the end of the file. A full buffer of 101 grows to 4298, or to the limit if that is
        // less.
        if (filled == read.bytes.size()) {
            if (filled == limit)
                break;
            read.bytes.resize(std::min(limit, filled * 2 + 4096));
        }
        const ssize_t count = ::read(file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            read.error = errno;
            read.bytes.clear();
            return read;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    // Reached when the file yields more than fstat reported, as when it grows during the read.
    if (filled > static_cast<std::size_t>(maxBytes)) {
        read.bytes.clear();
        read.outcome = ReadOutcome::TooLarge;
        return read;
    }
    read.bytes.resize(filled);
    read.outcome = ReadOutcome::Read;
    return read;
}

std::optional<FileVersion> currentVersion(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return versionOf(info);
}

}  // namespace cartsend
