#pragma once
// The bytes of the loader protocol.

#include <cstdint>

namespace cartsend {

inline constexpr std::uint8_t kCommandByte = 0x40;  // announces one data byte, always followed by it
inline constexpr std::uint8_t kEndByte = 0x79;      // ends the transfer; not answered

}  // namespace cartsend
