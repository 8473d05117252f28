/*
 * Finds the process that keeps a device busy, from a PID already known, from the kernel's table of
 * locks or from the open descriptors under /proc, and puts it into words. The first two ways check
 * that the PID is alive; the descriptor scan takes a readable command name as the sign of that.
 * The answer is a snapshot, since the process may end right after.
 */
#include "cartsend/serial/port_holder.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace cartsend {

namespace {

// The kernel keeps at most this many characters of a command name.
constexpr std::size_t kCommandNameLength = 15;

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's name as `ps` shows it; where the kernel cut it short, the
// whole name from the first word of its command line. Empty when the
// process is gone.
std::string commandOf(long pid) {
    const std::filesystem::path folder = "/proc/" + std::to_string(pid);
    const std::string command = firstLine(folder / "comm");
    if (command.size() < kCommandNameLength)
        return command;
    std::ifstream cmdline(folder / "cmdline", std::ios::binary);
    std::string program;
    std::getline(cmdline, program, '\0');
    const std::string name = std::filesystem::path(program).filename().string();
    // "cartsend-monitor" has 16 characters, so comm gives "cartsend-monito" and the command line
    // the whole name. A first word that does not begin with comm, such as a script's interpreter,
    // is not used.
    return name.starts_with(command) ? name : command;
}

// A PID as /proc names its folders: decimal digits alone.
std::optional<long> folderPid(const std::string& name) {
    // Nine digits fit a 32-bit long, so stol cannot throw.
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long pid = std::stol(name);
    return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

}  // namespace

std::optional<PortHolder> liveProcess(long pid) {
    // Signal 0 is not delivered, it just tests for the process; EPERM means that it exists under
    // another user. Zero and negative numbers would address process groups, hence the check before
    // the call.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return std::nullopt;
    return PortHolder{pid, commandOf(pid)};
}

std::optional<PortHolder> deviceLockHolder(const std::string& device) {
    struct stat wanted {};
    if (::stat(device.c_str(), &wanted) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF": the file as the
    // device numbers of its file system (hex) and its inode.
    char file[64];
    // The text must match the kernel's own form: major 0, minor 26 and inode 3 give "00:1a:3".
    // This is the device node as a file, so st_dev is used, not st_rdev.
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(wanted.st_dev), minor(wanted.st_dev),
                  static_cast<unsigned long long>(wanted.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        // A waiter's line has "->" where the kind is expected, so it is passed over, as is a lock
        // of this process.
        if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK" ||
            where != file || pid == static_cast<long>(::getpid()))
            continue;
        // A lock can outlive the process that took it, through an inherited descriptor, so a dead
        // PID does not end the search.
        if (std::optional<PortHolder> holder = liveProcess(pid))
            return holder;
    }
    return std::nullopt;
}

std::optional<PortHolder> processHoldingDevice(const std::string& device) {
    struct stat wanted {};
    if (::stat(device.c_str(), &wanted) != 0 || !S_ISCHR(wanted.st_mode))
        return std::nullopt;
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::optional<long> pid = folderPid(process->path().filename().string());
        if (!pid || *pid == static_cast<long>(::getpid()))
            continue;
        // An error code of its own, so that a process whose descriptors are hidden is skipped
        // without ending the outer loop.
        std::error_code unreadable;
        for (std::filesystem::directory_iterator fd(process->path() / "fd", unreadable);
             !unreadable && fd != end; fd.increment(unreadable)) {
            struct stat target {};
            // Follows the descriptor's link; st_rdev names the device itself, so one opened
            // through another node matches too.
            if (::stat(fd->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
                target.st_rdev == wanted.st_rdev) {
                std::string command = commandOf(*pid);
                if (!command.empty())
                    return PortHolder{*pid, std::move(command)};
                break;
            }
        }
    }
    return std::nullopt;
}

std::string heldByText(const PortHolder& holder) {
    if (holder.command.empty())
        return "held by pid " + std::to_string(holder.pid);
    return "held by " + holder.command + " (pid " + std::to_string(holder.pid) + ")";
}

}  // namespace cartsend
