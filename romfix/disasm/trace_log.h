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
// Any other line is an error that names its line number, and so is a line
// longer than kMaxTraceLineBytes.
//
// The log is read piece by piece, keeping only the line in hand, so that a
// log of gigabytes takes the memory of the image, not of the log.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace romfix::disasm {

// Longer than any line a debugger writes for one instruction.
inline constexpr std::size_t kMaxTraceLineBytes = 4096;

struct TraceLog {
    std::vector<std::int32_t> addresses;  // each logged address below the image size, once, ascending
    std::size_t badLine = 0;              // the first line that does not parse, from 1; 0 when none
    bool lineTooLong = false;             // that line is longer than kMaxTraceLineBytes
};

// Addresses at or past the image size are ignored.
class TraceLogReader {
public:
    explicit TraceLogReader(std::size_t imageSize);

    // Reads the next piece of the log, which may end inside a line. Returns
    // false once a line did not parse: nothing behind it is read.
    bool add(std::string_view piece);

    // The log ended: reads its last line when that has no line end.
    TraceLog finish();

private:
    bool readLine(std::string_view line);
    bool fail(bool tooLong);

    std::vector<bool> m_seen;  // by address, below the image size
    std::string m_line;        // the start of a line a piece ended in
    std::size_t m_number = 0;  // of the last line read
    TraceLog m_log;
};

// A whole log in memory.
TraceLog readTraceLog(std::string_view text, std::size_t imageSize);

}  // namespace romfix::disasm
