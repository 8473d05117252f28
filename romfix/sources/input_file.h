#pragma once
// Opening a file named as input, images and archives alike, and the words a
// report gives for one that is not opened or read.

#include "plumbing/file_descriptor.h"
#include "plumbing/regular_file.h"
#include "romfix/sources/source_image.h"

#include <filesystem>
#include <string>

namespace romfix::sources {

struct OpenedInput {
    ReadOutcome outcome = ReadOutcome::ReadError;  // Read once fd is open
    std::string reason;                            // for ReadError and FileNotFound
    plumbing::FileDescriptor fd;
};

// Opens a regular file for reading. Anything else is a ReadError ("not a
// regular file", or the system's words for a folder) and is never opened in
// a way that could block, so FIFOs and devices are safe to name.
OpenedInput openInput(const std::filesystem::path& path);

// An input that did not open, told to sink: a missing one as an image not
// found (so that it is counted as one), anything else as a note. Returns the
// images given.
std::size_t reportUnopened(const std::filesystem::path& input, OpenedInput& opened, const SourceSink& sink);

struct InputOutcome {
    ReadOutcome outcome = ReadOutcome::ReadError;
    std::string reason;  // for ReadError and FileNotFound
};

// What a report says of a file the regular-file opener or reader answered
// with `outcome` and `error`.
InputOutcome inputOutcome(plumbing::ReadOutcome outcome, int error);

}  // namespace romfix::sources
