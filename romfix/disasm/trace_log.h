#pragma once
// Reads a log of executed 6809 instructions, as emulator debuggers write
// them when told to trace, into the addresses that ran.
//
// Accepted lines (leading and trailing blanks, and a '\r' before the line
// end, are allowed on every line):
//   - an instruction: four hex digits of its address, a colon, then at
//     least one blank and its mnemonic (letters and digits), anything after
//     that being its operands or comments:      F19E: LDA #$9F
//   - a loop count, between instructions, where the debugger folds a loop
//     it already logged: a text in parentheses that holds a decimal number,
//     such as                                    (loops for 12 instructions)
//   - an empty line.
// Any other line is an error that names its line number.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace romfix::disasm {

struct TraceLog {
    std::vector<std::int32_t> addresses;  // each logged address below the image size, once, ascending
    std::size_t badLine = 0;              // the first line that does not parse, from 1; 0 when none
};

// Addresses at or past imageSize are ignored.
TraceLog readTraceLog(std::string_view text, std::size_t imageSize);

}  // namespace romfix::disasm
