#include "plumbing/fill_buffer.h"

#include <cerrno>

#include <unistd.h>

namespace plumbing {

Filled fillBuffer(int fd, std::span<std::uint8_t> buffer) {
    Filled filled;
    while (filled.size < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled.size, buffer.size() - filled.size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            filled.error = errno;
            break;
        }
        if (got == 0)
            break;
        filled.size += static_cast<std::size_t>(got);
    }
    return filled;
}

}  // namespace plumbing
