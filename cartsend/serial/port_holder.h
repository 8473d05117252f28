#pragma once
// Who holds a serial device that would not open, to name it beside "Device
// or resource busy": the process whose PID its lock file holds, or another
// process that has the device open. Read from /proc; what cannot be read
// (another user's processes, for one) is passed over.

#include <optional>
#include <string>

namespace cartsend {

struct PortHolder {
    long pid = 0;
    std::string command;  // the process's command name
};

// The live process, other than this one, whose PID is the first line of
// the lock file; nothing for a missing or unreadable file or a stale PID.
std::optional<PortHolder> lockFileHolder(const std::string& lockFile);

// A process other than this one with the device open, the first found.
std::optional<PortHolder> processHoldingDevice(const std::string& device);

// "held by cartsend (pid 1234)"
std::string heldByText(const PortHolder& holder);

}  // namespace cartsend
