/*
 * Reads a cartridge file into memory, or tells why it could not. loadImage checks the path's type
 * and size before opening the file, reads the bytes in one go, then leaves the content check to
 * validateImage. Outcomes other than Loaded carry an empty image.
 */
#include "romfix/image/cartridge_image.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace romfix {

namespace {

// Offsets 0-5 of every cartridge: "g GCE ".
constexpr std::array<std::uint8_t, 6> kSignature{0x67, 0x20, 0x47, 0x43, 0x45, 0x20};

}  // namespace

LoadOutcome validateImage(const Image& image) {
    if (image.size() > static_cast<std::size_t>(kMaxImageSize))
        return LoadOutcome::NotValid;
    // std::equal below reads six bytes of the image, so shorter ones must be turned away first.
    if (image.size() < kSignature.size())
        return LoadOutcome::NotValid;
    if (!std::equal(kSignature.begin(), kSignature.end(), image.begin()))
        return LoadOutcome::NotValid;
    return LoadOutcome::Loaded;
}

LoadResult loadImage(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Tested before error, because a missing file can set error as well.
    if (status.type() == std::filesystem::file_type::not_found)
        return {LoadOutcome::FileNotFound, {}};
    // Anything else that cannot be stat'ed, and directories, devices or pipes,
    // cannot be read as an image.
    if (error || status.type() != std::filesystem::file_type::regular)
        return {LoadOutcome::ReadError, {}};

    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return {LoadOutcome::ReadError, {}};
    // Refused before the buffer is allocated, which keeps it at 0x8000 bytes or less.
    if (size > static_cast<std::uintmax_t>(kMaxImageSize))
        return {LoadOutcome::NotValid, {}};

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {LoadOutcome::ReadError, {}};
    Image image(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A file that shrank after its size was taken comes up short here; an empty one passes and
    // then fails validateImage.
    if (file.gcount() != static_cast<std::streamsize>(image.size()))
        return {LoadOutcome::ReadError, {}};

    const LoadOutcome outcome = validateImage(image);
    if (outcome != LoadOutcome::Loaded)
        return {outcome, {}};
    return {LoadOutcome::Loaded, std::move(image)};
}

}  // namespace romfix
