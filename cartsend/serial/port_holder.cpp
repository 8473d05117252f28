#include "cartsend/serial/port_holder.h"

#include "plumbing/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace cartsend {

namespace {

// The kernel keeps at most this many characters of a command name.
constexpr std::size_t kCommandNameLength = 15;

// A lock file holds a PID of a few digits; more is not a lock file.
constexpr std::int64_t kMaxLockFileBytes = 4096;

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
    return name.starts_with(command) ? name : command;
}

// A PID as lock files write it: decimal digits, maybe padded with blanks.
std::optional<long> parsePid(const std::string& text) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[at])))
        return std::nullopt;
    long pid = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        pid = pid * 10 + (text[at] - '0');
        if (pid > 1'000'000'000)
            return std::nullopt;
    }
    if (text.find_first_not_of(" \r", at) != std::string::npos || pid <= 0)
        return std::nullopt;
    return pid;
}

std::optional<PortHolder> holderIfAlive(long pid) {
    if (pid == static_cast<long>(::getpid()))
        return std::nullopt;
    std::string command = commandOf(pid);
    if (command.empty())
        return std::nullopt;
    return PortHolder{pid, std::move(command)};
}

}  // namespace

std::optional<PortHolder> lockFileHolder(const std::string& lockFile) {
    // Read as a regular file or not at all: anyone may make a lock file, and
    // a FIFO in its place would hold the program up for good.
    const plumbing::FileRead read = plumbing::readRegularFile(lockFile, kMaxLockFileBytes);
    if (read.outcome != plumbing::ReadOutcome::Read)
        return std::nullopt;
    const std::string text(read.bytes.begin(), read.bytes.end());
    const std::optional<long> pid = parsePid(text.substr(0, text.find('\n')));
    if (!pid)
        return std::nullopt;
    return holderIfAlive(*pid);
}

std::optional<PortHolder> processHoldingDevice(const std::string& device) {
    struct stat wanted {};
    if (::stat(device.c_str(), &wanted) != 0 || !S_ISCHR(wanted.st_mode))
        return std::nullopt;
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::optional<long> pid = parsePid(process->path().filename().string());
        if (!pid || *pid == static_cast<long>(::getpid()))
            continue;
        std::error_code unreadable;
        for (std::filesystem::directory_iterator fd(process->path() / "fd", unreadable);
             !unreadable && fd != end; fd.increment(unreadable)) {
            struct stat target {};
            if (::stat(fd->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
                target.st_rdev == wanted.st_rdev) {
                if (std::optional<PortHolder> holder = holderIfAlive(*pid))
                    return holder;
                break;
            }
        }
    }
    return std::nullopt;
}

std::string heldByText(const PortHolder& holder) {
    return "held by " + holder.command + " (pid " + std::to_string(holder.pid) + ")";
}

}  // namespace cartsend
