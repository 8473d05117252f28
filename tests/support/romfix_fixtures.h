#pragma once
// Test fixtures for the romfix tests: cartridge images written as hex, and
// the files they are loaded from and saved to.

#include "romfix/image/cartridge_image.h"
#include "tests/support/file_fixtures.h"

#include <QByteArray>
#include <QtGlobal>

namespace romfix::testing {

// Bytes written as hex ("86 9F B7 D0 02"); spaces and line breaks between
// them are ignored.
inline QByteArray hex(const char* bytes) {
    return QByteArray::fromHex(QByteArray(bytes));
}

inline Image toImage(const QByteArray& bytes) {
    return Image(bytes.begin(), bytes.end());
}

inline QByteArray toBytes(const Image& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

// "g GCE 1983", then the three bytes before the title list.
inline QByteArray headerStart() {
    return QByteArray("g GCE 1983") + hex("80 FD 0D");
}

// A header with an empty title list (header end 14) followed by code.
inline QByteArray cartridge(const QByteArray& code) {
    return headerStart() + hex("00") + code;
}

// "g GCE 1982", then the music pointer and the first title entry up to the
// list's end: header end 22.
inline QByteArray headerWithTitleAbc() {
    return hex(
        "67 20 47 43 45 20 31 39 38 32"  // "g GCE 1982"
        "FD 0D F8"                       // not read
        "F8 50 20 D8 41 42 43 80"        // entry "ABC"
        "00");                           // end of list
}

// Pads with NOPs (0x12), which match no pattern, to the given length.
inline QByteArray padded(QByteArray bytes, qsizetype length) {
    if (bytes.size() < length)
        bytes.append(length - bytes.size(), '\x12');
    return bytes;
}

// 000E BRA $0013 jumps over BD F1 8B held as data at 0010; the JSR $F18B at
// 0013 and the RTS behind it are code: 6 of the 9 bytes behind the header.
inline QByteArray dataBlockImage() {
    return cartridge(hex("20 03 BD F1 8B BD F1 8B 39"));
}

// JSR $F14C and JSR $F18B where neither routine fits behind the image: both
// redirects are refused and nothing is patched.
inline QByteArray refusedCallsImage() {
    return padded(cartridge(hex("BD F1 4C 12 BD F1 8B")), 32760);
}

// The JSR $F14C is refused, the LDA #$9F; STA $D002 behind it patched in place.
inline QByteArray partlyFixedImage() {
    return padded(cartridge(hex("BD F1 4C 86 9F B7 D0 02")), 32760);
}

using test_support::readFile;
using test_support::writeFile;

}  // namespace romfix::testing
