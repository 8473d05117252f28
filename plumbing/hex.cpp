/*
 * Turns numbers and bytes into hex text through one digit loop, which the upper-case and
 * lower-case functions share by passing their own alphabet.
 */
#include "plumbing/hex.h"

namespace plumbing {

namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

void appendDigits(std::string& out, std::uint32_t value, int digits, const char* alphabet) {
    // Starts at the highest digit wanted: 0x9F with 2 digits shifts by 4, then 0, giving 9 and F.
    // Digits must not exceed 8, as shifting 32 bits by 32 is undefined; 0 appends nothing.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += alphabet[(value >> shift) & 0xF];
}

}  // namespace

void appendHex(std::string& out, std::uint32_t value, int digits) {
    appendDigits(out, value, digits, kUpper);
}

std::string hex(std::uint32_t value, int digits) {
    std::string out;
    appendHex(out, value, digits);
    return out;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t byte : bytes) {
        if (!out.empty())
            out += ' ';
        appendHex(out, byte, 2);
    }
    return out;
}

std::string hexDigest(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes)
        appendDigits(out, byte, 2, kLower);
    return out;
}

std::string hexDigest(std::uint32_t value) {
    std::string out;
    appendDigits(out, value, 8, kLower);
    return out;
}

}  // namespace plumbing
