#pragma once
// Whether somebody still holds a file open for writing, as the processes'
// open files in /proc tell it.

#include <cstdint>

namespace cartsend::cli {

// Whether a process this program may look into holds the file (device and
// inode number) open for writing. Processes of other users are hidden from
// an ordinary user, and a writer on another machine (a network share) is
// never seen; the kernel's close events tell of those.
bool heldOpenForWriting(std::uint64_t device, std::uint64_t inode);

}  // namespace cartsend::cli
