#include "romfix/image/cartridge_image.h"

#include <algorithm>
#include <optional>

namespace romfix {

namespace {

constexpr std::size_t kHeaderTextLength = 10;  // offsets 0-9: signature and year
constexpr std::int32_t kTitleListStart = 13;   // offsets 10-12 are not read
constexpr std::int32_t kParameterBytes = 4;    // before each entry's text
constexpr std::uint8_t kListEnd = 0x00;        // where the next entry would begin
constexpr std::uint8_t kTextEnd = 0x80;        // first byte >= this ends a text

// The one way the walk reads the image: nothing at or beyond its end.
std::optional<std::uint8_t> byteAt(std::span<const std::uint8_t> image, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= image.size())
        return std::nullopt;
    return image[static_cast<std::size_t>(index)];
}

}  // namespace

std::string headerText(const Image& image) {
    const std::size_t length = std::min(image.size(), kHeaderTextLength);
    return std::string(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
}

TitleList readTitleList(std::span<const std::uint8_t> image) {
    const TitleList overrun{true, {}, 0, {}};
    std::string title;
    std::vector<TitleEntry> entries;
    std::int32_t entry = kTitleListStart;
    for (;;) {
        const auto first = byteAt(image, entry);
        if (!first)
            return overrun;
        if (*first == kListEnd)
            return TitleList{false, std::move(title), entry + 1, std::move(entries)};

        std::int32_t j = entry + kParameterBytes;
        for (;;) {
            const auto text = byteAt(image, j);
            if (!text)
                return overrun;
            if (*text >= kTextEnd)
                break;
            title.push_back(static_cast<char>(*text));
            ++j;
        }
        title.push_back('\r');
        entries.push_back({entry, j});
        entry = j + 1;
    }
}

}  // namespace romfix
