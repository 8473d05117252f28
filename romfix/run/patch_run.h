#pragma once
// One image from its file to its patched bytes: read, checked, its title list
// walked, scanned and finished, with the checksums. The window and romfix-cli
// both run this and only show what it returns.

#include "romfix/patch/patch_engine.h"
#include "romfix/run/checksums.h"
#include "romfix/sources/image_sources.h"

#include <filesystem>
#include <optional>
#include <string>

namespace romfix {

enum class RunOutcome {
    Patched,        // the image was changed; `image` holds the patched bytes
    NotPatched,     // no conflicts: `image` holds the bytes as read
    FileNotFound,   // nothing at the path
    NotValid,       // too long, or no cartridge signature
    HeaderOverrun,  // the title list is not closed inside the image
    ReadError,      // the file exists but could not be read
};

// Why an image is not valid: too long, or not starting with the cartridge
// signature.
struct InvalidImage {
    bool tooLarge = false;
    std::optional<std::int64_t> length;  // when tooLarge and the length is known
};

// Each field is set once the run got far enough to know it.
struct PatchRun {
    RunOutcome outcome = RunOutcome::ReadError;
    std::string reason;                   // for ReadError: why, in the system's words
    std::optional<InvalidImage> invalid;  // for NotValid: why
    std::optional<std::int32_t> size;     // length as loaded
    std::optional<std::string> header;    // header text bytes
    std::optional<std::string> title;     // entries, each followed by '\r'
    std::optional<std::int32_t> headerEnd;
    // After the scan and finish: counters, sites (refused redirects too),
    // byte changes, the appended range and the code coverage.
    std::optional<PatchReport> report;
    std::optional<Checksums> loaded;   // of the bytes as read, when they were read
    std::optional<Checksums> patched;  // of the patched image, when patched
    Image image;                       // the patched image, or as read when not patched
};

// Reads the image file at path, never blocking on a FIFO or device, and
// patches it. trace: the addresses a trace of the image logged, when one
// was given.
PatchRun runPatch(const std::filesystem::path& path, const std::vector<std::int32_t>* trace = nullptr);

// Patches an image a source has read; takes its bytes.
PatchRun runPatch(sources::SourceImage& source, const std::vector<std::int32_t>* trace = nullptr);

}  // namespace romfix
