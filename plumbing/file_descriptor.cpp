/*
 * Closes the old descriptor before holding the new one; negative means none.
 */
#include "plumbing/file_descriptor.h"

#include <unistd.h>

namespace plumbing {

void FileDescriptor::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

}  // namespace plumbing
