#pragma once
// A Vectrex cartridge image as read from a raw .bin file, and its header.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace romfix {

// The image's byte at index n sits at console address n.
using Image = std::vector<std::uint8_t>;

// Largest image the patcher accepts (0x8000); one byte more is refused.
inline constexpr std::int32_t kMaxImageSize = 0x8000;

// At most kMaxImageSize bytes, starting with the six-byte "g GCE "
// signature. An image that fails is refused as not valid.
bool isValidImage(const Image& image);

// The first 10 bytes (signature and the four behind it), each byte one char;
// the whole image when it is shorter.
std::string headerText(const Image& image);

// Where one title entry lies: its four parameter bytes from offset, then its
// text up to the byte at textEnd that ends it.
struct TitleEntry {
    std::int32_t offset = 0;
    std::int32_t textEnd = 0;
};

struct TitleList {
    bool overrun = false;             // the list is not closed inside the image
    std::string title;                // each entry's text followed by '\r'; empty on overrun
    std::int32_t headerEnd = 0;       // index behind the list's 0x00; 0 on overrun
    std::vector<TitleEntry> entries;  // in list order; empty on overrun
};

// Walks the title list from offset 13.
TitleList readTitleList(std::span<const std::uint8_t> image);

}  // namespace romfix
