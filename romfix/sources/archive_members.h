#pragma once
// One image out of an archive, for a front end that loads a single image:
// the member names first, so the user can pick, then the picked image.

#include "romfix/sources/source_image.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace romfix::sources {

struct ArchiveImages {
    // Every image member's name as the archive stores it, in archive order.
    std::vector<std::string> members;
    // The first image handed over, whole: for a missing archive, its
    // FileNotFound; for an archive of one image, that image.
    std::optional<SourceImage> first;
    // Why the archive could not be read (its first error note), as romfix-cli
    // reports it; empty when nothing kept it from being read.
    std::string failure;
};

// Reads archive (a .zip, .7z, tar or .gz, see inputKind) once, keeping only
// the first image's bytes.
ArchiveImages listArchiveImages(const std::filesystem::path& archive);

// The image at index in archive order, read again; nothing when the archive
// no longer holds that many.
std::optional<SourceImage> readArchiveImage(const std::filesystem::path& archive, std::size_t index);

// The member part of an image's name: "sub/x.bin" of "games.zip:sub/x.bin".
std::string memberOf(const std::filesystem::path& archive, const SourceImage& image);

}  // namespace romfix::sources
