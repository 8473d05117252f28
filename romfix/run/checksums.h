#pragma once
// The checksums collectors name image dumps by.

#include "romfix/image/cartridge_image.h"

#include <string>

namespace romfix {

struct Checksums {
    std::string crc32;  // the polynomial of zip files, 8 lower-case hex digits
    std::string sha1;   // 40 lower-case hex digits
};

Checksums checksumsOf(const Image& bytes);

}  // namespace romfix
