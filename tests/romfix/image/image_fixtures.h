#pragma once
// Small builders for cartridge images in tests: bytes are written as hex
// strings ("86 9F B7 D0 02"), blanks ignored.

#include "romfix/image/cartridge_image.h"

#include <QByteArray>

namespace romfix::fixtures {

inline Image toImage(const QByteArray& bytes) {
    return Image(bytes.begin(), bytes.end());
}

inline QByteArray toBytes(const Image& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Signature, year and the three bytes before the title list.
inline QByteArray headerStart() {
    return QByteArray("g GCE 1983") + hex("80 FD 0D");
}

// A header with an empty title list (header end 14) followed by code.
inline QByteArray cartridge(const QByteArray& code) {
    return headerStart() + hex("00") + code;
}

// Pads with NOPs (0x12), which match no pattern, to the given length.
inline QByteArray padded(QByteArray bytes, qsizetype length) {
    if (bytes.size() < length) bytes.append(length - bytes.size(), '\x12');
    return bytes;
}

}  // namespace romfix::fixtures
