#pragma once
// System calls of the code under test that a test can make fail, once each
// time it asks: the test binary is linked with --wrap for them, so the
// plumbing's own calls of fsync, close, ftruncate and openat come here
// first and go on to the system unless a failure is due.

namespace failing_calls {

enum class Call {
    Fsync,
    Close,
    Ftruncate,
    CreateExclusive,  // openat with O_CREAT | O_EXCL, as a new file is made
};

// The next call of that kind fails with `error`, and only that one.
void failNext(Call call, int error);

// Whether a failure asked for has not happened yet.
bool pending();

// No failure due any more.
void reset();

}  // namespace failing_calls
