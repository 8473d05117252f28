#pragma once
// A trace log named by --trace, read from its file piece by piece.

#include "romfix/disasm/trace_log.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace romfix::cli {

struct TraceFile {
    std::optional<disasm::TraceLog> log;  // read to its end, or to its first bad line
    std::string reason;                   // else why not, in the system's words
};

// Opened as image files are, so that a FIFO or device never blocks the run;
// a regular file only.
TraceFile readTraceFile(const std::filesystem::path& path, std::size_t imageSize);

}  // namespace romfix::cli
