/*
 * Decodes UTF-8 by hand, one sequence at a time, to decide which bytes may reach a terminal
 * unchanged. The same strict decoder serves the validity check and the escaping of names, so the
 * two agree on what counts as valid. Header text is taken byte by byte without decoding, but
 * shares the control test and the \xNN writer.
 */
#include "plumbing/terminal_text.h"

#include "plumbing/hex.h"

#include <cstdint>

namespace plumbing {

namespace {

// The code point of the UTF-8 sequence that starts at `at`, and its length;
// length 0 when no valid sequence starts there.
struct Sequence {
    std::size_t length = 0;
    char32_t code = 0;
};

Sequence sequenceAt(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // 0x80-0xC1 never lead: continuation bytes and the overlong two-byte forms.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is not read past it.
    if (length == 0 || at + length > bytes.size())
        return {};
    // Drops the length marker from the lead byte. For E2 80 AE the length is 3, the mask 0x0F, and
    // 2 remains; the loop then makes 0x80 and finally 0x202E of it.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length, the table catches overlong forms that the lead byte alone lets through:
    // E0 80 80 decodes to 0, below 0x800.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {length, code};
}

bool isControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// Characters that move or reorder the text around them.
bool reordersText(char32_t code) {
    return code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

void appendEscaped(std::string& out, std::string_view bytes) {
    for (const char byte : bytes) {
        out += "\\x";
        appendHex(out, static_cast<unsigned char>(byte), 2);
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Sequence sequence = sequenceAt(bytes, at);
        if (sequence.length == 0)
            return false;
        at += sequence.length;
    }
    return true;
}

std::string escapeName(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Sequence sequence = sequenceAt(bytes, at);
        // Only one byte is given up, so decoding resumes at the next one and a character after a
        // stray lead byte survives.
        if (sequence.length == 0) {
            appendEscaped(out, bytes.substr(at, 1));
            ++at;
            continue;
        }
        const std::string_view character = bytes.substr(at, sequence.length);
        if (isControl(sequence.code) || sequence.code == '\\' || reordersText(sequence.code))
            appendEscaped(out, character);
        else
            out += character;
        at += sequence.length;
    }
    return out;
}

std::string escapeControlBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (isControl(value) || value == '\\')
            appendEscaped(out, std::string_view(&byte, 1));
        else
            out += byte;
    }
    return out;
}

}  // namespace plumbing
