#pragma once
// Words the window and cartsend-cli both use for an upload's outcome, so
// that the two say it alike. The transfer loop itself uses none of them.

#include <cstdint>
#include <string>

namespace cartsend {

inline constexpr const char* kFileChangedWarning =
    "The file changed during the transfer; the cartridge holds the version read at the start.";
// Behind "File too large" or the file's name.
inline constexpr const char* kTooLargeReason = "at most 16 MiB can be sent";

// For a transfer that ended before its last byte: the cartridge holds part
// of the file. `sent` data bytes of `total` went out.
inline std::string stoppedAtText(std::int64_t sent, std::int64_t total) {
    return "The transfer stopped at byte " + std::to_string(sent) + " of " + std::to_string(total) +
           "; the cartridge holds part of the file: reset it before sending again.";
}

}  // namespace cartsend
