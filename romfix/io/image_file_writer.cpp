#include "romfix/io/image_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace romfix {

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

// Closes the descriptor it holds, if any, when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The folder of the target, opened so that every later step works in that
// same folder even if its path changes meanwhile. A folder that may be
// written to but not read is still usable, only not synced.
struct Folder {
    int fd = -1;
    bool syncable = false;
};

Folder openFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        return {fd, true};
    if (errno == EACCES)
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return {fd, false};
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
    int create() {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".romfix-";
            for (int n = 0; n < 10; ++n)
                name += kLetters[pick(random)];
            name += ".tmp";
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

// Writes every byte, going on after a short write or a signal. Returns 0 or
// the error.
int writeAll(int fd, const Image& image) {
    const std::uint8_t* next = image.data();
    std::size_t left = image.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Writes, syncs and closes; a full disk or a file-size limit shows at the
// latest here, before anything is put in place.
int fillAndClose(Descriptor& file, const Image& image) {
    if (const int error = writeAll(file.get(), image))
        return error;
    struct stat written {};
    if (::fstat(file.get(), &written) != 0)
        return errno;
    if (written.st_size != static_cast<off_t>(image.size()))
        return EIO;
    if (::fsync(file.get()) != 0)
        return errno;
    if (::close(file.release()) != 0 && errno != EINTR)
        return errno;
    return 0;
}

// Gives the temporary file the target's name without replacing anything:
// one of two writers racing for the name wins, the other gets EEXIST.
int placeWithoutReplacing(int folder, const char* temporary, const char* name, TemporaryFile& file) {
    if (::renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0) {
        file.placed();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without the flag: a hard link fails just as atomically
    // if the name is taken; the temporary name is removed afterwards.
    if (::linkat(folder, temporary, folder, name, 0) != 0)
        return errno;
    return 0;
}

WriteResult write(const fs::path& target, const Image& image, Replace replace, bool followed) {
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        struct stat node {};
        return ::stat(target.c_str(), &node) == 0 ? notRegularFile() : failed(errno);
    }
    const fs::path folderPath = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const Folder opened = openFolder(folderPath);
    const Descriptor folder(opened.fd);
    if (!folder.valid())
        return failed(errno);

    struct stat node {};
    if (::fstatat(folder.get(), name.c_str(), &node, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(node.st_mode)) {
            if (followed)
                return notRegularFile();
            const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr),
                                                                       &std::free);
            if (!resolved)
                return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? notRegularFile()
                                                                             : failed(errno);
            return write(fs::path(resolved.get()), image, replace, true);
        }
        if (!S_ISREG(node.st_mode))
            return notRegularFile();
        if (replace == Replace::Never)
            return alreadyExists();
    } else if (errno != ENOENT) {
        return failed(errno);
    }

    TemporaryFile temporary(folder.get());
    Descriptor file(temporary.create());
    if (!file.valid())
        return failed(errno);
    if (const int error = fillAndClose(file, image))
        return failed(error);

    if (replace == Replace::Allowed) {
        if (::renameat(folder.get(), temporary.name(), folder.get(), name.c_str()) != 0)
            return failed(errno);
        temporary.placed();
    } else if (const int error =
                   placeWithoutReplacing(folder.get(), temporary.name(), name.c_str(), temporary)) {
        return error == EEXIST ? alreadyExists() : failed(error);
    }
    // The new name on disk too; the data already is, so a failure here
    // costs nothing.
    if (opened.syncable)
        ::fsync(folder.get());
    return {WriteOutcome::Written, {}};
}

}  // namespace

WriteResult writeImageFile(const fs::path& target, const Image& image, Replace replace) {
    return write(target, image, replace, false);
}

}  // namespace romfix
