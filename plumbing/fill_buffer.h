#pragma once
// Reading a descriptor until a buffer is full.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plumbing {

struct Filled {
    std::size_t size = 0;  // bytes read into the buffer's start
    int error = 0;         // 0, or the errno of the read that failed
};

// Reads until the buffer is full or the input ends, going on after a short
// read or a signal. A size short of the buffer's, without an error, means the
// input ended.
Filled fillBuffer(int fd, std::span<std::uint8_t> buffer);

}  // namespace plumbing
