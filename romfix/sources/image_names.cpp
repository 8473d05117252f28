/*
 * Decides by name alone which entries are images and which member names may become output paths.
 * memberImage builds on that check: a refused name is flagged and gets no relative path, yet still
 * appears in the image's display name.
 */
#include "romfix/sources/image_names.h"

#include "plumbing/terminal_text.h"
#include "romfix/sources/image_sources.h"

#include <algorithm>
#include <filesystem>

namespace romfix::sources {

bool endsWithIgnoringCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size())
        return false;
    return std::equal(ending.begin(), ending.end(), text.end() - std::ptrdiff_t(ending.size()),
                      [](char wanted, char given) {
                          // Only the text is folded, so "X.BIN" matches ".bin" ('B' is 66, plus 32
                          // gives 'b'), while an upper-case ending would match nothing.
                          const auto c = static_cast<unsigned char>(given);
                          return wanted == static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                      });
}

bool isImageName(const std::string& name) {
    return endsWithIgnoringCase(name, ".bin");
}

bool isSafeMemberName(const std::string& name) {
    if (name.empty() || name.front() == '/' || !plumbing::isValidUtf8(name))
        return false;
    const std::filesystem::path path(name);
    // Must look at the name as given: normalising first would turn "a/../b.bin" into "b.bin" and
    // hide the "..".
    for (const std::filesystem::path& part : path)
        if (part == "..")
            return false;
    const std::filesystem::path normal = path.lexically_normal();
    // Refuses names that leave no file to write, such as "./" or "sub/".
    return !normal.empty() && normal != "." && normal.has_filename();
}

SourceImage memberImage(const std::filesystem::path& input, const std::string& member) {
    SourceImage image;
    image.name = input.string() + ':' + member;
    image.unsafeName = !isSafeMemberName(member);
    if (!image.unsafeName)
        image.relative = std::filesystem::path(member).lexically_normal();
    return image;
}

}  // namespace romfix::sources
