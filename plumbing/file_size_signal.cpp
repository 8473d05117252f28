/*
 * Ignores SIGXFSZ for the whole process; the setting survives an exec.
 */
#include "plumbing/file_size_signal.h"

#include <csignal>

namespace plumbing {

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace plumbing
