#pragma once
// The checksums collectors name image dumps by.

#include "romfix/image/cartridge_image.h"

#include <QString>

namespace romfix::cli {

// CRC-32 with the polynomial of zip files, as 8 lower-case hex digits.
QString crc32Hex(const Image& bytes);

// SHA-1, as 40 lower-case hex digits.
QString sha1Hex(const Image& bytes);

}  // namespace romfix::cli
