#include "cartsend/upload/upload.h"

#include "cartsend/upload/protocol.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace cartsend {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading; a directory or anything that cannot be
// opened gives an empty handle.
File openForReading(const std::filesystem::path& path) {
    if (path.empty())
        return {};
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return {};
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode))
        return {};
    return file;
}

// The size of the open file as it is now; the file may grow or shrink while
// it is being sent.
std::int64_t currentSize(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace

void upload(const std::filesystem::path& path, SerialPort& port, TransferView& view) {
    File file = openForReading(path);
    if (!file) {
        view.errorBox("\rFile not found");
        return;
    }

    view.beginTransfer();
    try {
        view.pumpEvents();
        std::int64_t sent = 0;
        for (std::int64_t size = currentSize(file.get()); sent < size;
             size = currentSize(file.get())) {
            view.pumpEvents();
            const int next = std::fgetc(file.get());
            if (next == EOF) {
                if (!std::ferror(file.get()))
                    break;  // cut short between the size check and the read
                // A read error must not pass for a complete transfer: no end byte.
                const std::string text = std::strerror(errno);
                file.reset();
                view.endTransfer();
                view.errorBox(text);
                return;
            }
            const auto byte = static_cast<std::uint8_t>(next);
            ++sent;
            port.writeByte(kCommandByte);
            port.writeByte(byte);
            if (port.readByte() != byte)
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
}

}  // namespace cartsend
