#pragma once
// Writes a patched image to a file so that a failure never costs the file
// that was there before, and nothing but a regular file is ever replaced.

#include "romfix/image/cartridge_image.h"

#include <filesystem>
#include <string>

namespace romfix {

// Whether an existing file at the target may be replaced.
enum class Replace {
    Never,    // the name must be free when the file is put in place, checked atomically
    Allowed,  // an existing regular file is replaced in one step
};

enum class WriteOutcome {
    Written,
    AlreadyExists,   // Replace::Never and the name is taken; nothing changed
    NotRegularFile,  // a directory, FIFO, device, socket or a link to one; left as it was
    Failed,          // the system refused a step; the target is as it was
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Failed;
    std::string reason;  // the system's text ("No space left on device"); empty when written

    bool written() const { return outcome == WriteOutcome::Written; }
};

// Writes the image's bytes, nothing else, to a new temporary file beside the
// target (mode 0666 less the umask, as any new file), checks that every byte
// reached the disk, and only then puts it in the target's place. A symbolic
// link to a regular file is followed and the file it names is replaced; a
// link that leads nowhere or to anything else is refused. Whatever the
// outcome, no temporary file is left behind.
WriteResult writeImageFile(const std::filesystem::path& target, const Image& image, Replace replace);

}  // namespace romfix
