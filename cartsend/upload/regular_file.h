#pragma once
// Reads a regular file whole without ever blocking on what is not one, and
// tells the version read from the file as it is later.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace cartsend {

enum class ReadOutcome {
    Read,        // bytes hold the whole file
    NotFound,    // no such file
    NotRegular,  // a folder, FIFO, device or socket: refused unread
    TooLarge,    // more than maxBytes: refused, nothing kept
    Error,       // the open or a read failed: error says why
};

// What tells one version of a file from another.
struct FileVersion {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // ns
    std::int64_t ctime = 0;  // ns

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

struct FileRead {
    ReadOutcome outcome = ReadOutcome::Error;
    int error = 0;  // errno, for Error
    std::vector<std::uint8_t> bytes;
    FileVersion version;  // as found when the file was opened
};

// Opens without waiting (a FIFO without a writer is refused at once), takes
// only a regular file and never reads more than maxBytes: a file that grows
// past it while read is TooLarge too.
FileRead readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes);

// The version of the file at the path now; nullopt when it cannot be found.
std::optional<FileVersion> currentVersion(const std::filesystem::path& path);

}  // namespace cartsend
