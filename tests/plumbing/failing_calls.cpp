#include "tests/plumbing/failing_calls.h"

#include <array>
#include <cerrno>
#include <cstdarg>

#include <fcntl.h>
#include <sys/types.h>

extern "C" {
int __real_fsync(int fd);
int __real_close(int fd);
int __real_ftruncate(int fd, off_t length);
int __real_openat(int folder, const char* path, int flags, ...);
}

namespace failing_calls {

namespace {

constexpr std::size_t kCalls = 4;
std::array<int, kCalls> g_due{};  // the errno each kind of call is to fail with, 0: none

// Whether this call is to fail; the failure is then spent.
bool fails(Call call) {
    int& due = g_due[static_cast<std::size_t>(call)];
    if (due == 0)
        return false;
    errno = due;
    due = 0;
    return true;
}

}  // namespace

void failNext(Call call, int error) {
    g_due[static_cast<std::size_t>(call)] = error;
}

bool pending() {
    for (const int due : g_due)
        if (due != 0)
            return true;
    return false;
}

void reset() {
    g_due.fill(0);
}

}  // namespace failing_calls

using failing_calls::Call;

extern "C" {

int __wrap_fsync(int fd) {
    return failing_calls::fails(Call::Fsync) ? -1 : __real_fsync(fd);
}

// Fails as a close that reports an error does: the descriptor is gone all the same.
int __wrap_close(int fd) {
    if (failing_calls::fails(Call::Close)) {
        const int error = errno;
        __real_close(fd);
        errno = error;
        return -1;
    }
    return __real_close(fd);
}

int __wrap_ftruncate(int fd, off_t length) {
    return failing_calls::fails(Call::Ftruncate) ? -1 : __real_ftruncate(fd, length);
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && failing_calls::fails(Call::CreateExclusive))
        return -1;
    return __real_openat(folder, path, flags, mode);
}

}  // extern "C"
