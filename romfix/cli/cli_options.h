#pragma once
// What romfix-cli was asked to do, once its command line is parsed, and
// where its report goes.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace romfix::cli {

struct CliOptions {
    bool json = false;                  // JSON instead of report lines
    bool changes = false;               // checksums and sites too
    bool disassemble = false;           // the listing instead of the report; one image file only
    std::optional<std::string> output;  // -o: one image file only
    std::optional<std::filesystem::path> outDir;
    bool all = false;    // also copy images that needed no patch
    bool force = false;  // replace files that exist
    // --trace: the addresses a trace of the one image logged as executed.
    std::optional<std::vector<std::int32_t>> trace;
};

// Standard output and standard error.
struct CliOutput {
    std::function<void(const QString&)> out;
    std::function<void(const QString&)> err;
};

}  // namespace romfix::cli
