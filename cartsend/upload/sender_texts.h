#pragma once
// Words the window and cartsend-cli both use for an upload's outcome, so
// that the two say it alike. The transfer loop itself uses none of them.

namespace cartsend {

inline constexpr const char* kFileChangedWarning =
    "The file changed during the transfer; the cartridge holds the version read at the start.";
// Behind "File too large" or the file's name.
inline constexpr const char* kTooLargeReason = "at most 16 MiB can be sent";

}  // namespace cartsend
