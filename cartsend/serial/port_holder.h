#pragma once
// Who holds a serial device that would not open, to name it beside "Device
// or resource busy": the process a lock file names, or another process that
// has the device open. Read from /proc; what cannot be read (another user's
// processes, for one) is passed over.

#include <optional>
#include <string>

namespace cartsend {

struct PortHolder {
    long pid = 0;
    std::string command;  // the process's command name
};

// The process with this PID when it is alive, this one included; nothing
// when there is none. Its command is empty when /proc does not tell it.
std::optional<PortHolder> liveProcess(long pid);

// The process, other than this one, that holds the device's flock(), as
// /proc/locks tells it.
std::optional<PortHolder> deviceLockHolder(const std::string& device);

// A process other than this one with the device open, the first found.
std::optional<PortHolder> processHoldingDevice(const std::string& device);

// "held by cartsend (pid 1234)", "held by pid 1234" when the command is unknown
std::string heldByText(const PortHolder& holder);

}  // namespace cartsend
