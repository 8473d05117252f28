/*
 * Hashes the raw bytes of an image and passes both results through the same hex formatter.
 */
#include "checksums.h"

#include "plumbing/hex.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <zlib.h>

namespace romfix::cli {

QString crc32Hex(const Image& bytes) {
    // An image is at most 32768 bytes: one call covers it.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    // uLong can be wider than 32 bits; the cast picks the 32-bit value that gives eight digits.
    return QString::fromStdString(plumbing::hexDigest(static_cast<std::uint32_t>(crc)));
}

QString sha1Hex(const Image& bytes) {
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
    const QByteArray digest = QCryptographicHash::hash(view, QCryptographicHash::Sha1);
    // The span only borrows the 20 digest bytes, so the array must outlive this call.
    return QString::fromStdString(plumbing::hexDigest(std::span(
        reinterpret_cast<const std::uint8_t*>(digest.constData()), static_cast<std::size_t>(digest.size()))));
}

}  // namespace romfix::cli
