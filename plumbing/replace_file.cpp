#include "plumbing/replace_file.h"

#include "plumbing/file_descriptor.h"
#include "plumbing/write_all.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plumbing {

namespace {

namespace fs = std::filesystem;

WriteResult failed(int error) {
    return {WriteOutcome::Failed, std::generic_category().message(error)};
}

WriteResult notRegularFile() {
    return {WriteOutcome::NotRegularFile, "not a regular file"};
}

WriteResult alreadyExists() {
    return {WriteOutcome::AlreadyExists, std::generic_category().message(EEXIST)};
}

// The folder of the target, opened so that every later step works in that
// same folder even if its path changes meanwhile. A folder that may be
// written to but not read is still usable, only not synced.
struct Folder {
    FileDescriptor fd;
    bool syncable = false;
};

Folder openFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        return {std::move(fd), true};
    if (errno == EACCES)
        fd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return {std::move(fd), false};
}

// A temporary file in the folder, removed when it goes unless it was put in
// the target's place.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : m_folder(folder) {}
    ~TemporaryFile() {
        if (!m_name.empty())
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates it under a name nobody else holds, with the mode a new file
    // gets (0666 less the umask). Returns the open descriptor or -1.
    int create(const ReplaceRules& rules) {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = rules.temporaryPrefix;
            for (int n = 0; n < 10; ++n)
                name += kLetters[pick(random)];
            name += rules.temporarySuffix;
            const int fd =
                ::openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_name = std::move(name);
                return fd;
            }
            if (errno != EEXIST)
                return -1;
        }
        errno = EEXIST;
        return -1;
    }

    const char* name() const { return m_name.c_str(); }

    // The file now has another name: nothing to remove.
    void placed() { m_name.clear(); }

private:
    int m_folder;
    std::string m_name;
};

// Writes, syncs and closes; a full disk or a file-size limit shows at the
// latest here, before anything is put in place.
int fillAndClose(FileDescriptor& file, std::span<const std::uint8_t> bytes) {
    if (const int error = writeAll(file.get(), bytes))
        return error;
    struct stat written {};
    if (::fstat(file.get(), &written) != 0)
        return errno;
    if (written.st_size != static_cast<off_t>(bytes.size()))
        return EIO;
    if (::fsync(file.get()) != 0)
        return errno;
    if (::close(file.release()) != 0 && errno != EINTR)
        return errno;
    return 0;
}

// Gives the temporary file the target's name without replacing anything:
// one of two writers racing for the name wins, the other gets EEXIST.
int placeWithoutReplacing(int folder, const char* name, TemporaryFile& file) {
    if (::renameat2(folder, file.name(), folder, name, RENAME_NOREPLACE) == 0) {
        file.placed();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without the flag: a hard link fails just as atomically
    // if the name is taken; the temporary name is removed afterwards.
    if (::linkat(folder, file.name(), folder, name, 0) != 0)
        return errno;
    return 0;
}

// Reads the whole open file from its start into `bytes`; 0 or the errno.
int readWhole(int fd, std::vector<std::uint8_t>& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t count = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return EIO;  // shrank meanwhile
        got += static_cast<std::size_t>(count);
    }
    return 0;
}

// Rewrites an existing file where it is. Should a step fail, the old bytes
// are put back (they fit where they were), so a full disk or a size limit
// leaves the old file.
WriteResult rewriteInPlace(int folder, const char* name, std::span<const std::uint8_t> bytes) {
    FileDescriptor file(::openat(folder, name, O_RDWR | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return failed(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return failed(errno);
    if (!S_ISREG(info.st_mode))
        return notRegularFile();
    std::vector<std::uint8_t> old(static_cast<std::size_t>(info.st_size));
    if (const int error = readWhole(file.get(), old))
        return failed(error);

    int error = writeAll(file.get(), bytes);
    if (error == 0 && ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (error != 0) {
        // All of it: a shorter file may have been cut already.
        if (::lseek(file.get(), 0, SEEK_SET) == 0)
            writeAll(file.get(), old);
        // The first error is the one told.
        [[maybe_unused]] const int truncated = ::ftruncate(file.get(), static_cast<off_t>(old.size()));
        ::fsync(file.get());
        return failed(error);
    }
    // The new bytes are on the disk and in place: a failing close cannot
    // take them back, nor make them the old ones again.
    ::close(file.release());
    return {WriteOutcome::Written, {}};
}

WriteResult write(const fs::path& target, std::span<const std::uint8_t> bytes, const ReplaceRules& rules,
                  bool followed) {
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        struct stat node {};
        return ::stat(target.c_str(), &node) == 0 ? notRegularFile() : failed(errno);
    }
    const fs::path folderPath = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const Folder folder = openFolder(folderPath);
    if (!folder.fd.valid())
        return failed(errno);
    const int at = folder.fd.get();

    struct stat node {};
    bool exists = false;
    if (::fstatat(at, name.c_str(), &node, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(node.st_mode)) {
            if (followed)
                return notRegularFile();
            const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr),
                                                                       &std::free);
            if (resolved)
                return write(fs::path(resolved.get()), bytes, rules, true);
            const bool leadsNowhere = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
            if (!leadsNowhere)
                return failed(errno);
            if (!rules.replaceDanglingLink)
                return notRegularFile();
        } else if (!S_ISREG(node.st_mode)) {
            return notRegularFile();
        } else if (!rules.mayReplace) {
            return alreadyExists();
        } else {
            exists = true;
        }
    } else if (errno != ENOENT) {
        return failed(errno);
    }

    TemporaryFile temporary(at);
    FileDescriptor file(temporary.create(rules));
    if (!file.valid()) {
        const int error = errno;
        if (exists && rules.rewriteInPlaceIfFolderLocked && (error == EACCES || error == EPERM))
            return rewriteInPlace(at, name.c_str(), bytes);
        return failed(error);
    }
    if (exists && rules.keepPermissions && ::fchmod(file.get(), node.st_mode & 07777) != 0)
        return failed(errno);
    if (const int error = fillAndClose(file, bytes))
        return failed(error);

    if (rules.mayReplace) {
        if (::renameat(at, temporary.name(), at, name.c_str()) != 0)
            return failed(errno);
        temporary.placed();
    } else if (const int error = placeWithoutReplacing(at, name.c_str(), temporary)) {
        return error == EEXIST ? alreadyExists() : failed(error);
    }
    // The new name on disk too; the data already is, so a failure here
    // costs nothing.
    if (folder.syncable)
        ::fsync(at);
    return {WriteOutcome::Written, {}};
}

}  // namespace

WriteResult replaceFile(const fs::path& target, std::span<const std::uint8_t> bytes,
                        const ReplaceRules& rules) {
    return write(target, bytes, rules, false);
}

}  // namespace plumbing
