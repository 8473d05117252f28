#include "cartsend/upload/upload.h"

#include "cartsend/upload/protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace cartsend {

namespace {

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() { reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return m_fd; }
    void set(int fd) {
        reset();
        m_fd = fd;
    }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Opens a regular file for reading. O_NONBLOCK keeps the open of a FIFO
// without a writer (or of a device waiting for carrier) from hanging; the
// flag is cleared again once the file is known to be regular.
UploadResult openRegular(const std::filesystem::path& path, FileHandle& file) {
    if (path.empty())
        return {UploadOutcome::NotOpened, ENOENT};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {UploadOutcome::NotOpened, errno};
    file.set(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {UploadOutcome::NotOpened, errno};
    if (S_ISDIR(info.st_mode))
        return {UploadOutcome::NotOpened, EISDIR};
    if (!S_ISREG(info.st_mode))
        return {UploadOutcome::NotRegular, 0};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {UploadOutcome::NotOpened, errno};
    return {};
}

// The size of the open file as it is now; the file may grow or shrink while
// it is being sent. -1 with errno set when it cannot be read.
std::int64_t currentSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

// Reads the byte at offset straight from the file, with no read-ahead that
// could outlive a truncation: 1 when read, 0 when the file no longer reaches
// the offset, -1 with errno set on a read error.
ssize_t readByteAt(int fd, std::int64_t offset, std::uint8_t& byte) {
    ssize_t count = 0;
    do
        count = ::pread(fd, &byte, 1, static_cast<off_t>(offset));
    while (count < 0 && errno == EINTR);
    return count;
}

}  // namespace

UploadResult upload(const std::filesystem::path& path, SerialPort& port, TransferView& view) {
    FileHandle file;
    if (const UploadResult opened = openRegular(path, file); opened.outcome != UploadOutcome::Sent) {
        file.reset();
        view.errorBox(kFileNotFoundText);
        return opened;
    }

    EchoReport echoes;
    // Ends the transfer without the end byte, shown in the view's box.
    const auto fail = [&](UploadResult result, const std::string& text) {
        result.echoes = echoes;
        file.reset();
        view.endTransfer();
        view.errorBox(text);
        return result;
    };

    view.beginTransfer();
    try {
        view.pumpEvents();
        std::int64_t sent = 0;
        for (;;) {
            const std::int64_t size = currentSize(file.get());
            if (size < 0) {
                const int code = errno;
                return fail({UploadOutcome::ReadFailed, code}, std::strerror(code));
            }
            if (size < sent)
                return fail({UploadOutcome::FileChanged, 0}, kFileChangedText);
            if (sent == size)
                break;
            view.pumpEvents();
            std::uint8_t byte = 0;
            const ssize_t read = readByteAt(file.get(), sent, byte);
            if (read < 0) {
                const int code = errno;
                return fail({UploadOutcome::ReadFailed, code}, std::strerror(code));
            }
            if (read == 0)
                continue;  // cut short since the size was read: look again
            ++sent;
            port.writeByte(kCommandByte);
            port.writeByte(byte);
            const std::uint8_t echo = port.readByte();
            echoes.add(byte, echo);
            if (echo != byte)
                view.verifyFailed();
            view.progress(static_cast<int>(1 + (100 * (sent - 1)) / size));
        }
        file.reset();
        port.writeByte(kEndByte);
    } catch (const SerialError&) {
        file.reset();
        view.endTransfer();
        throw;
    }
    view.endTransfer();
    return {UploadOutcome::Sent, 0, echoes};
}

}  // namespace cartsend
