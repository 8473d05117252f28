#pragma once
// Text from files and file names made safe to print on a terminal, and the
// UTF-8 check behind it.

#include <string>
#include <string_view>

namespace plumbing {

// Whether the bytes are UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// A name as it may be shown on a terminal. Valid UTF-8 stays as it is; each
// byte of what could change the terminal or the order it shows text in
// becomes \xNN (upper-case): bytes that are not UTF-8, the C0 and C1
// controls and DEL, the backslash (so that an escape cannot be forged), the
// line and paragraph separators U+2028 and U+2029, and the bidirectional
// controls U+202A-U+202E and U+2066-U+2069.
std::string escapeName(std::string_view bytes);

// Text whose every byte is a character of its own (Latin-1), such as an
// image's header: the C0 and C1 controls, DEL and the backslash become
// \xNN, every other byte stays as it is.
std::string escapeControlBytes(std::string_view bytes);

}  // namespace plumbing
