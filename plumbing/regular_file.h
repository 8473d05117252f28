#pragma once
// Opening and reading a regular file without ever blocking on what is not
// one: a FIFO without a writer, a device, or a link to either.

#include "plumbing/file_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace plumbing {

enum class ReadOutcome {
    Read,        // bytes holds the whole file
    NotFound,    // nothing at the path (error: ENOENT)
    NotRegular,  // a folder (error: EISDIR), FIFO, device or socket; never read
    TooLarge,    // larger than the limit, or grew past it while read; bytes empty
    Error,       // the system refused a step (error: its errno)
};

// What tells one version of a file from the next: a file replaced, or
// written in place, differs in at least one field.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // mtime, nanoseconds since the epoch
    std::int64_t changedNs = 0;   // ctime, nanoseconds since the epoch

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// A file opened for a reader that takes it in pieces.
struct OpenedFile {
    ReadOutcome outcome = ReadOutcome::Error;  // Read once fd is open; never TooLarge
    int error = 0;                             // as in FileRead
    FileDescriptor fd;                         // open for reading, only for Read
    FileVersion version;                       // of the file opened, only for Read
};

struct FileRead {
    ReadOutcome outcome = ReadOutcome::Error;
    int error = 0;                    // see ReadOutcome; 0 where none is given
    std::vector<std::uint8_t> bytes;  // only for Read
    FileVersion version;              // of the file opened, once it was opened
};

// Looks at the path first, so that a device is never opened (opening one can
// have effects of its own); opens it with O_NONBLOCK, O_NOCTTY and O_CLOEXEC
// and checks again what was opened, since the path may have been swapped
// meanwhile.
OpenedFile openRegularFile(const std::filesystem::path& path);

// Opens as openRegularFile does. A file larger than maxBytes is TooLarge
// without being read, and never are more than maxBytes read, whatever
// happens to the file meanwhile.
FileRead readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes);

// The version of the regular file at the path now (links followed); nullopt
// when there is none: nothing there, something else there, or no access.
std::optional<FileVersion> currentVersion(const std::filesystem::path& path);

}  // namespace plumbing
