#pragma once
// Writes a file so that a failure never costs the file that was there
// before, and nothing but a regular file is ever replaced.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace plumbing {

struct ReplaceRules {
    // Whether an existing file may be replaced (in one step); if not, the
    // name must be free when the file is put in place, checked atomically.
    bool mayReplace = false;
    // The temporary file beside the target: prefix, ten random letters and
    // digits, suffix.
    std::string temporaryPrefix = ".tmp-";
    std::string temporarySuffix = ".tmp";
    // A replaced file keeps its permission bits; otherwise the new file gets
    // what any new file gets (0666 less the umask).
    bool keepPermissions = false;
    // An existing file in a folder where no new file may be made (no write
    // permission on the folder) is rewritten in place; should that fail
    // part-way, the old bytes are put back.
    bool rewriteInPlaceIfFolderLocked = false;
    // A symbolic link that leads nowhere is replaced by the new file, as a
    // missing file would be made; otherwise it is refused as not regular.
    bool replaceDanglingLink = false;
};

enum class WriteOutcome {
    Written,
    AlreadyExists,   // mayReplace is false and the name is taken; nothing changed
    NotRegularFile,  // a folder, FIFO, device, socket or a link to one; left as it was
    Failed,          // the system refused a step; the target is as it was
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Failed;
    std::string reason;  // the system's text ("No space left on device"); empty when written

    bool written() const { return outcome == WriteOutcome::Written; }
};

// Writes the bytes, nothing else, to a new temporary file beside the target,
// checks that every byte reached the disk, and only then puts it in the
// target's place. A symbolic link to a regular file is followed and the file
// it names is replaced; a link to anything else is refused. Whatever the
// outcome, no temporary file is left behind.
WriteResult replaceFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                        const ReplaceRules& rules);

}  // namespace plumbing
