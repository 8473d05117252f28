/*
 * Repeats write() until the whole buffer is taken, since one call may accept only part of it.
 */
#include "plumbing/write_all.h"

#include <cerrno>

#include <unistd.h>

namespace plumbing {

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // No error is set here, and retrying could loop forever.
        if (written == 0)
            return EIO;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace plumbing
