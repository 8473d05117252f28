#pragma once
// Writing a whole buffer to a descriptor.

#include <cstdint>
#include <span>

namespace plumbing {

// Writes every byte at the descriptor's offset, going on after a short write
// or a signal. Returns 0, or the errno of the write that failed (EIO for a
// write that took nothing); the offset then tells how far it got.
int writeAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace plumbing
