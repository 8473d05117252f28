/*
 * Owns one POSIX descriptor, with -1 standing for none. Ownership can move but not be copied, so
 * two objects never close the same descriptor.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace romfix::sources {

// Closes the descriptor it holds.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // The old descriptor goes to other, and is closed when other is destroyed.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace romfix::sources
