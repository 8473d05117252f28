#include "checksums.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <zlib.h>

namespace romfix::cli {

QString crc32Hex(const Image& bytes) {
    // An image is at most 32768 bytes: one call covers it.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    return QStringLiteral("%1").arg(static_cast<qulonglong>(crc), 8, 16, QChar('0'));
}

QString sha1Hex(const Image& bytes) {
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
    return QString::fromLatin1(QCryptographicHash::hash(view, QCryptographicHash::Sha1).toHex());
}

}  // namespace romfix::cli
