#include "cartsend/serial/device_lock.h"

#include "cartsend/serial/port_holder.h"
#include "cartsend/upload/serial_port.h"
#include "plumbing/file_descriptor.h"
#include "plumbing/fill_buffer.h"
#include "plumbing/terminal_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace cartsend {

namespace {

// A lock file holds a few short lines; whatever lies beyond is not read.
constexpr std::size_t kMaxLockBytes = 4096;

// Tries before giving up on a lock path that keeps changing under us.
constexpr int kTakeAttempts = 3;

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// A PID as lock files write it: decimal digits, maybe padded with blanks.
std::optional<long> textPid(const std::string& line) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] < '0' || line[at] > '9')
        return std::nullopt;
    long pid = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        pid = pid * 10 + (line[at] - '0');
        if (pid > 1'000'000'000)
            return std::nullopt;
    }
    if (line.find_first_not_of(" \r", at) != std::string::npos || pid <= 0)
        return std::nullopt;
    return pid;
}

// What a lock file says of its holder.
struct LockContent {
    std::optional<long> pid;
    std::string host;  // empty when the file names none
};

// The older form holds the PID as the four bytes of a C int; the usual
// one as text, followed by the program and the host on lines of their own.
LockContent parseLock(const std::string& bytes) {
    LockContent content;
    std::size_t start = 0;
    for (int line = 0; line < 3 && start <= bytes.size(); ++line) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string text = bytes.substr(start, end - start);
        if (line == 0)
            content.pid = textPid(text);
        if (line == 0 && !content.pid)
            break;
        if (line == 2)
            content.host = text;
        start = end + 1;
    }
    if (!content.pid && bytes.size() == sizeof(std::int32_t)) {
        std::int32_t binary = 0;
        std::memcpy(&binary, bytes.data(), sizeof binary);
        if (binary > 0)
            content.pid = binary;
    }
    return content;
}

enum class Verdict {
    Free,   // nothing at the lock path
    Stale,  // a lock of nobody: may be replaced
    Busy,   // reason says why
};

struct Judgement {
    Verdict verdict = Verdict::Free;
    std::string reason;  // "the lock file ... is held by ...", for Busy
    dev_t device = 0;    // of the stale lock, to remove only that one
    ino_t inode = 0;
};

Judgement busy(std::string reason) {
    return {Verdict::Busy, std::move(reason), 0, 0};
}

// Looks at what stands at the lock path without following a link, opening
// a FIFO for a wait or taking a device for a file.
Judgement judge(const std::string& path) {
    const std::string shown = "the lock file " + plumbing::escapeName(path);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return busy(shown + " cannot be looked at (" + std::strerror(errno) + ")");
    }
    if (!S_ISREG(info.st_mode))
        return busy(shown + " is not a regular file");
    plumbing::FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return busy(shown + " is not a regular file");
        return busy(shown + " cannot be read (" + std::strerror(errno) + ")");
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino ||
        opened.st_dev != info.st_dev)
        return busy(shown + " is not a regular file");

    std::string bytes(kMaxLockBytes, '\0');
    const plumbing::Filled filled =
        plumbing::fillBuffer(fd.get(), {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    if (filled.error != 0)
        return busy(shown + " cannot be read (" + std::strerror(filled.error) + ")");
    bytes.resize(filled.size);

    const LockContent content = parseLock(bytes);
    if (!content.host.empty() && content.host != hostName())
        return busy(shown + " names host " + plumbing::escapeName(content.host.substr(0, 64)));
    if (content.pid) {
        if (const std::optional<PortHolder> holder = liveProcess(*content.pid))
            return busy(shown + " is " + heldByText(*holder));
    }
    // Nobody's lock: stale once its time is far enough off, either way, so
    // that a time set ahead cannot keep it young.
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(opened.st_mtim.tv_sec) + std::chrono::nanoseconds(opened.st_mtim.tv_nsec)));
    const auto age = std::chrono::system_clock::now() - written;
    if (age > kStaleLockAge || age < -kStaleLockAge)
        return {Verdict::Stale, {}, opened.st_dev, opened.st_ino};
    return busy(shown + " names no live process but is less than " + std::to_string(kStaleLockAge.count()) +
                " s old, so it may still be being written; it counts as stale after that");
}

[[noreturn]] void throwBusy(const std::string& reason) {
    throw SerialError(std::string(std::strerror(EBUSY)) + ": " + reason, EBUSY);
}

std::string lockContent() {
    const char* program = program_invocation_short_name;
    return std::to_string(::getpid()) + '\n' + (program ? program : "cartsend") + '\n' + hostName() + '\n';
}

bool sameFile(const std::string& path, dev_t device, ino_t inode) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

std::string defaultLockFolder() {
    const char* folder = std::getenv(kLockFolderVariable);
    return folder && *folder ? folder : "/var/lock";
}

std::string lockFileName(const std::string& device) {
    std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_device(other.m_device), m_inode(other.m_inode) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::exchange(other.m_path, {});
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

DeviceLock DeviceLock::take(const std::string& folder, const std::string& device) {
    const std::string path = folder + '/' + lockFileName(device);
    const std::string content = lockContent();
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        // Made only where nothing stands, so nothing in place is written to.
        plumbing::FileDescriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (fd.valid()) {
            DeviceLock lock;
            struct stat info {};
            ::fchmod(fd.get(), 0644);  // readable by all, whatever the umask
            if (::fstat(fd.get(), &info) != 0 ||
                ::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
                ::unlink(path.c_str());
                return lock;
            }
            lock.m_path = path;
            lock.m_device = info.st_dev;
            lock.m_inode = info.st_ino;
            return lock;
        }
        if (errno != EEXIST)
            return {};  // no lock folder to use: the device's own lock still guards it
        const Judgement judgement = judge(path);
        if (judgement.verdict == Verdict::Busy)
            throwBusy(judgement.reason);
        if (judgement.verdict == Verdict::Stale && sameFile(path, judgement.device, judgement.inode) &&
            ::unlink(path.c_str()) != 0 && errno != ENOENT)
            throwBusy("the lock file " + plumbing::escapeName(path) +
                      " names no live process but cannot be removed (" + std::strerror(errno) + ")");
    }
    throwBusy("the lock file " + plumbing::escapeName(path) + " keeps changing");
}

void DeviceLock::release() {
    if (m_path.empty())
        return;
    if (sameFile(m_path, m_device, m_inode))
        ::unlink(m_path.c_str());
    m_path.clear();
}

}  // namespace cartsend
