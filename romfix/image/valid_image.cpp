/*
 * Accepts or refuses an image by its size and its first six bytes.
 */
#include "romfix/image/cartridge_image.h"

#include <algorithm>
#include <array>

namespace romfix {

namespace {

// Offsets 0-5 of every cartridge: "g GCE ".
constexpr std::array<std::uint8_t, 6> kSignature{0x67, 0x20, 0x47, 0x43, 0x45, 0x20};

}  // namespace

bool isValidImage(const Image& image) {
    // The lower size test must come before std::equal, which reads six image bytes.
    return image.size() <= static_cast<std::size_t>(kMaxImageSize) && image.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), image.begin());
}

}  // namespace romfix
