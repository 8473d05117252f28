#pragma once
// One load-and-patch run of an image, with everything a report shows.

#include "romfix/patch/patch_engine.h"
#include "romfix/sources/image_sources.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace romfix::cli {

enum class RunOutcome {
    Patched,        // the image was changed; `image` holds the patched bytes
    NotPatched,     // no conflicts: `image` holds the bytes as read
    FileNotFound,   // nothing at the path
    NotValid,       // too long, or no cartridge signature
    HeaderOverrun,  // the title list is not closed inside the image
    ReadError,      // the file exists but could not be read
};

struct Warning {
    std::string text;  // lines separated by '\r'
    std::string title;
};

// Each field is set once the run got far enough to know it.
struct PatchRun {
    RunOutcome outcome = RunOutcome::ReadError;
    std::string reason;                 // for ReadError: why, in the system's words
    std::optional<std::int32_t> size;   // length as loaded
    std::optional<std::string> header;  // header text bytes
    std::optional<std::string> title;   // entries, each followed by '\r'
    std::optional<std::int32_t> headerEnd;
    std::optional<PatchReport> report;  // after the scan and finish
    std::vector<Warning> warnings;      // in the order they were given
    std::optional<QString> crc32;       // of the bytes as read, when they were read
    std::optional<QString> sha1;
    std::optional<QString> patchedCrc32;  // of the patched image, when patched
    std::optional<QString> patchedSha1;
    Image image;  // the patched image, or as read when not patched
};

// Reads the image file at input and patches it. trace: the addresses a
// trace of the image logged, when one was given.
PatchRun runPatch(const std::filesystem::path& input, const std::vector<std::int32_t>* trace = nullptr);

// Patches an image a source has read; takes its bytes.
PatchRun runPatch(sources::SourceImage& source, const std::vector<std::int32_t>* trace = nullptr);

}  // namespace romfix::cli
