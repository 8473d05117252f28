/*
 * Feeds a trace log to a TraceLogReader in 64 KiB pieces, so the buffer stays the same size
 * however long the log is. A failure to open or read gives a reason and no log.
 */
#include "trace_file.h"

#include "plumbing/fill_buffer.h"
#include "romfix/sources/input_file.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace romfix::cli {

TraceFile readTraceFile(const std::filesystem::path& path, std::size_t imageSize) {
    sources::OpenedInput opened = sources::openInput(path);
    if (opened.outcome != sources::ReadOutcome::Read)
        return {std::nullopt, opened.reason};
    disasm::TraceLogReader reader(imageSize);
    std::array<std::uint8_t, 64 * 1024> piece;
    for (;;) {
        const plumbing::Filled filled = plumbing::fillBuffer(opened.fd.get(), piece);
        if (filled.error != 0)
            return {std::nullopt, std::generic_category().message(filled.error)};
        const std::string_view text(reinterpret_cast<const char*>(piece.data()), filled.size);
        // A piece that is not full marks the end, so a log of exactly 64 KiB takes a second, empty
        // read.
        if (!reader.add(text) || filled.size < piece.size())
            break;  // a line did not parse, or the log ended
    }
    return {reader.finish(), {}};
}

}  // namespace romfix::cli
