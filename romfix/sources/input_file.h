#pragma once
// Opening a file named as input, images and archives alike.

#include "romfix/sources/file_descriptor.h"
#include "romfix/sources/source_image.h"

#include <filesystem>
#include <string>

namespace romfix::sources {

struct OpenedInput {
    ReadOutcome outcome = ReadOutcome::ReadError;  // Read once fd is open
    std::string reason;                            // for ReadError and FileNotFound
    FileDescriptor fd;
};

// Opens a regular file for reading. Anything else is a ReadError ("not a
// regular file") and is never opened in a way that could block, so FIFOs
// and devices are safe to name.
OpenedInput openInput(const std::filesystem::path& path);

}  // namespace romfix::sources
