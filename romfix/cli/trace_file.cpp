#include "trace_file.h"

#include "romfix/sources/input_file.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace romfix::cli {

TraceFile readTraceFile(const std::filesystem::path& path, std::size_t imageSize) {
    sources::OpenedInput opened = sources::openInput(path);
    if (opened.outcome != sources::ReadOutcome::Read)
        return {std::nullopt, opened.reason};
    disasm::TraceLogReader reader(imageSize);
    std::array<char, 64 * 1024> piece;
    for (;;) {
        const ssize_t got = ::read(opened.fd.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {std::nullopt, std::generic_category().message(errno)};
        if (got == 0 || !reader.add(std::string_view(piece.data(), static_cast<std::size_t>(got))))
            break;
    }
    return {reader.finish(), {}};
}

}  // namespace romfix::cli
