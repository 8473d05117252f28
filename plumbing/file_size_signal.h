#pragma once
// A write past the file-size limit (`ulimit -f`) kills the process by
// default (SIGXFSZ). Ignored, the write fails with EFBIG ("File too large")
// instead, and the program reports it and cleans up like any failed write.

namespace plumbing {

// Call once at start, before anything is written.
void ignoreFileSizeSignal();

}  // namespace plumbing
