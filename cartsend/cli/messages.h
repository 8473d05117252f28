#pragma once
// The command-line sender's words for what went wrong, with what the user
// can do about it.

#include <cstdint>
#include <string>

namespace cartsend::cli {

// The device's full path: a bare name such as "ttyUSB0" is one in /dev.
std::string fullDevicePath(const std::string& device);

// "Timeout: no echo for byte 1234 of 32768 within 1000 ms"; `byte` counts
// from 1, as a person counts the bytes sent.
std::string timeoutText(std::int64_t byte, std::int64_t total, int timeoutMs);

// Why the device could not be opened, naming it by its full path, with a
// hint for the usual causes: the group that may open it when permission is
// denied, --list when a bare name is not found.
std::string openFailureText(const std::string& device, const std::string& reason, int code);

}  // namespace cartsend::cli
