#pragma once
// The standard descriptors of a program that may have been started with
// some of them closed (`>&-`), and the checked write of what it answers on
// standard output (--help, --version).

#include <string_view>

namespace plumbing {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, opened
// the other way round (write-only for 0, read-only for 1 and 2), so that
// every use of it fails with EBADF as on the closed descriptor. Without it
// the next file the program opens (Qt's event descriptor, a serial port)
// would take the number and get the text meant for standard output. Call
// first in main, before anything is opened.
void reserveStandardDescriptors();

// Writes `text` whole to descriptor 1 and returns the exit status 0; when
// that fails (closed, a full disk), says "PROGRAM: standard output: REASON"
// on standard error and returns 1.
int answerOnStandardOutput(std::string_view program, std::string_view text);

}  // namespace plumbing
