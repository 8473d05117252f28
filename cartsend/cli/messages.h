#pragma once
// The command-line sender's words for what went wrong, with what the user
// can do about it.

#include <cstdint>
#include <span>
#include <string>

namespace cartsend::cli {

// The device's full path: a bare name such as "ttyUSB0" is one in /dev.
std::string fullDevicePath(const std::string& device);

// "Timeout: no echo for the byte at offset 1234 of 32768 within 1000 ms";
// `offset` counts from 0, as the mismatch report does.
std::string timeoutText(std::int64_t offset, std::int64_t total, int timeoutMs);

// A serial failure other than a timeout in the middle of a send (the line
// hung up, say): the port's text, then where the transfer stopped, `sent`
// data bytes of `total` having been echoed.
std::string lineLostText(const std::string& reason, std::int64_t sent, std::int64_t total);

// "stopped by SIGINT.", then where the transfer stopped, for a send that a
// signal ended.
std::string stoppedBySignalText(int signal, std::int64_t sent, std::int64_t total);

// What to do about a device that could not be opened (the system's error
// code), as lines to print below the error, or empty: for "Permission
// denied" the group that owns the device, for a bare name not found in /dev
// the --list option.
std::string openFailureHint(const std::string& device, int code);

// Why a file about to be sent does not look like a cartridge image, or
// empty when it does: it does not start with the "g GCE " header, or it is
// larger than a cartridge holds. Such a file is sent all the same.
std::string notAnImageReason(std::span<const std::uint8_t> file);

// What --watch says before its first send: what it watches, where each
// change goes and how to stop. The names are given as they may be printed.
std::string watchStartText(const std::string& file, const std::string& device);

// What --watch says after a send that failed, so that the failure is not
// taken for the end of the watch.
std::string watchGoesOnText(const std::string& file);

// What --watch says instead of sending an empty file, which a failed build
// often leaves: the cartridge keeps the image it holds.
std::string watchEmptyText(const std::string& file);

// What --watch says before it sends a file that a writer has held open for
// writing for longer than `seconds`.
std::string watchStillOpenText(const std::string& file, int seconds);

}  // namespace cartsend::cli
