#include "romfix/run/checksums.h"

#include <nettle/base16.h>
#include <nettle/sha1.h>
#include <zlib.h>

#include <array>
#include <cinttypes>
#include <cstdio>

namespace romfix {

namespace {

std::string crc32Hex(const Image& bytes) {
    // An image is at most 32768 bytes: one call covers it.
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
    std::array<char, 9> text{};
    std::snprintf(text.data(), text.size(), "%08" PRIx32, crc);
    return text.data();
}

std::string sha1Hex(const Image& bytes) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, bytes.size(), bytes.data());
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
    sha1_digest(&context, digest.size(), digest.data());
    // Nettle writes lower-case digits.
    std::string text(BASE16_ENCODE_LENGTH(digest.size()), '\0');
    base16_encode_update(text.data(), digest.size(), digest.data());
    return text;
}

}  // namespace

Checksums checksumsOf(const Image& bytes) {
    return {crc32Hex(bytes), sha1Hex(bytes)};
}

}  // namespace romfix
