#pragma once
// Bytes and numbers as hex digits, the way listings and reports print them.

#include <cstdint>
#include <span>
#include <string>

namespace plumbing {

// Appends `value` as `digits` upper-case digits, zero-padded, higher digits
// cut off: appendHex(out, 0xF14C, 4) appends "F14C".
void appendHex(std::string& out, std::uint32_t value, int digits);

// The same as a new string: hex(0x9F, 2) is "9F".
std::string hex(std::uint32_t value, int digits);

// Upper-case pairs separated by blanks: "CC 9F 00".
std::string hexBytes(std::span<const std::uint8_t> bytes);

// Lower-case pairs without separators, as digests are written: "c82a9507".
std::string hexDigest(std::span<const std::uint8_t> bytes);

// A 32-bit check value as 8 lower-case digits, most significant first.
std::string hexDigest(std::uint32_t value);

}  // namespace plumbing
