/*
 * Searches /proc for a process that has the file with the given device and inode number open for
 * writing. The walk goes from the numbered process folders to their fd entries, and an entry that
 * leads to the wanted file has its flags read from fdinfo. The first writer found ends the search.
 * A folder or entry that cannot be read counts as no writer, so false can also mean that one was
 * hidden.
 */
#include "cartsend/cli/open_writers.h"

#include "plumbing/file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

namespace cartsend::cli {

namespace {

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

// A folder under `at`, or nothing when it is gone or hidden.
Folder openFolder(int at, const char* name) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* folder = ::fdopendir(fd);
    // On success closedir closes the descriptor too; on failure it is still ours to close.
    if (folder == nullptr)
        ::close(fd);
    return Folder(folder);
}

// Passes over "." and ".." and names such as /proc/self.
bool isNumber(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (std::isdigit(static_cast<unsigned char>(*name)) == 0)
            return false;
    return true;
}

// The "flags:" line of an entry of /proc/PID/fdinfo: the open flags in octal.
bool openForWriting(int fdInfo, const char* name) {
    const plumbing::FileDescriptor info(::openat(fdInfo, name, O_RDONLY | O_CLOEXEC));
    if (!info.valid())
        return false;
    char text[512];
    const ssize_t got = ::read(info.get(), text, sizeof text - 1);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const std::string lines(text);
    const std::size_t flags = lines.find("flags:");
    if (flags == std::string::npos)
        return false;
    // The 6 skips "flags:", and strtol the blank after it. "0100001" masked with O_ACCMODE leaves
    // 1, O_WRONLY, so the answer is true. Read-only is the value 0, not a bit that could be
    // tested.
    const long mode = std::strtol(lines.c_str() + flags + 6, nullptr, 8);
    return (mode & O_ACCMODE) != O_RDONLY;
}

// Whether one process holds the file open for writing.
bool processWrites(int proc, const char* pid, std::uint64_t device, std::uint64_t inode) {
    const plumbing::FileDescriptor process(::openat(proc, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!process.valid())
        return false;
    const Folder descriptors = openFolder(process.get(), "fd");
    if (!descriptors)
        return false;
    // Opened through the same process folder as "fd", so the numbers in both belong to one process
    // even if its PID is reused.
    const plumbing::FileDescriptor fdInfo(
        ::openat(process.get(), "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (const dirent* entry = ::readdir(descriptors.get())) {
        if (!isNumber(entry->d_name))
            continue;
        // Through the link to what the descriptor holds, never opening it.
        struct stat held {};
        if (::fstatat(::dirfd(descriptors.get()), entry->d_name, &held, 0) != 0)
            continue;
        if (static_cast<std::uint64_t>(held.st_dev) == device &&
            static_cast<std::uint64_t>(held.st_ino) == inode && fdInfo.valid() &&
            openForWriting(fdInfo.get(), entry->d_name))
            return true;
    }
    return false;
}

}  // namespace

bool heldOpenForWriting(std::uint64_t device, std::uint64_t inode) {
    const Folder proc = openFolder(AT_FDCWD, "/proc");
    if (!proc)
        return false;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (isNumber(entry->d_name) && processWrites(::dirfd(proc.get()), entry->d_name, device, inode))
            return true;
    }
    return false;
}

}  // namespace cartsend::cli
