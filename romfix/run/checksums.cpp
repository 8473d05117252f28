/*
 * Computes the CRC-32 with zlib and the SHA-1 with nettle over the same bytes, and returns both as
 * hex text.
 */
#include "romfix/run/checksums.h"

#include "plumbing/hex.h"

#include <nettle/sha1.h>
#include <zlib.h>

#include <array>

namespace romfix {

namespace {

// The inner call with Z_NULL gives the start value that the outer call continues from, so an empty
// image yields a CRC of 0.
std::string crc32Hex(const Image& bytes) {
    // An image is at most 32768 bytes: one call covers it.
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
    return plumbing::hexDigest(crc);
}

std::string sha1Hex(const Image& bytes) {
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, bytes.size(), bytes.data());
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
    sha1_digest(&context, digest.size(), digest.data());
    return plumbing::hexDigest(digest);
}

}  // namespace

Checksums checksumsOf(const Image& bytes) {
    return {crc32Hex(bytes), sha1Hex(bytes)};
}

}  // namespace romfix
