#pragma once
// One load-and-patch run of an image file, with everything a report shows.

#include "romfix/patch/patch_engine.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace romfix::cli {

enum class RunOutcome {
    Patched,        // the image was changed; `image` holds the patched bytes
    NotPatched,     // no conflicts: nothing to write
    FileNotFound,   // nothing at the path
    NotValid,       // too long, or no cartridge signature
    HeaderOverrun,  // the title list is not closed inside the image
    ReadError,      // the file exists but could not be read
};

struct Warning {
    std::string text;   // lines separated by '\r'
    std::string title;
};

// Each field is set once the run got far enough to know it.
struct PatchRun {
    RunOutcome outcome = RunOutcome::ReadError;
    std::optional<std::int32_t> size;          // length as loaded
    std::optional<std::string> header;         // header text bytes
    std::optional<std::string> title;          // entries, each followed by '\r'
    std::optional<std::int32_t> headerEnd;
    std::optional<PatchReport> report;         // after the scan and finish
    std::vector<Warning> warnings;             // in the order they were given
    Image image;                               // the patched image
};

PatchRun runPatch(const std::filesystem::path& input);

}  // namespace romfix::cli
