#pragma once
// Turns what the user names on a command line (an image file, a folder of
// images, an archive of images) into the images themselves, one at a time,
// so that a whole collection never has to be held in memory.

#include "romfix/sources/source_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace romfix::sources {

enum class InputKind {
    File,     // an image file, or nothing at all at the path
    Folder,   // every *.bin in it and below
    Archive,  // .zip, .7z, .tar, .tar.gz, .tgz: every *.bin member
    Gzip,     // .gz: one image, named after the file without .gz
};

// Decided from the file system first (a folder is a folder whatever its
// name), then from the name's ending, in any case.
InputKind inputKind(const std::filesystem::path& input);

// Archives whose data must be inflated to be read or skipped (.tar.gz, .7z)
// are refused once they inflate to more than this, in all.
inline constexpr std::int64_t kExpansionLimit = std::int64_t{256} << 20;

struct ReadOptions {
    // A folder never read, nor anything under it, wherever a folder walk
    // meets it: the output folder, so that a run never reads back what an
    // earlier one wrote there.
    std::optional<std::filesystem::path> excludedFolder;
    std::int64_t expansionLimit = kExpansionLimit;
};

// Reads one input and hands its images to sink.image, folder entries in path
// order and archive members in archive order. Returns the number of images.
std::size_t readInput(const std::filesystem::path& input, const SourceSink& sink,
                      const ReadOptions& options = {});

// Reads one image file. A path that is not a regular file is a ReadError
// ("not a regular file") and is never opened for reading in a way that could
// block, so FIFOs and devices are safe to name.
SourceImage readImageFile(const std::filesystem::path& path);

// Reads one image from an open descriptor to its end, such as standard
// input ("-"), blocking as a pipe does; never more than one byte past the
// largest image is taken. name: what reports call it.
SourceImage readImageStream(int fd, const std::string& name);

// True when name could be used as a path inside an output folder: relative,
// no ".." part, not empty and valid UTF-8.
bool isSafeMemberName(const std::string& name);

}  // namespace romfix::sources
