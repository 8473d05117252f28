/*
 * Turns the text of an execution trace into a sorted list of distinct addresses. readTraceLog
 * peels off one line at a time, trims it, skips empty lines and loop counts, and hands the rest to
 * instructionAddress. The first line that fails there stops the read. A bitmap with one flag per
 * image byte filters out repeats.
 */
#include "romfix/disasm/trace_log.h"

#include <algorithm>

namespace romfix::disasm {

namespace {

constexpr std::size_t kAddressDigits = 4;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetterOrDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (isBlank(line.front()) || line.front() == '\r'))
        line.remove_prefix(1);
    while (!line.empty() && (isBlank(line.back()) || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// "XXXX: MNEMONIC ...": the address, or -1 when the line is not one.
std::int32_t instructionAddress(std::string_view line) {
    // Seven characters is the shortest match, as in "F19E: X"; the size is tested first so that
    // both indexed reads stay inside the line.
    if (line.size() < kAddressDigits + 3 || line[kAddressDigits] != ':' || !isBlank(line[kAddressDigits + 1]))
        return -1;
    std::int32_t address = 0;
    for (std::size_t i = 0; i < kAddressDigits; ++i) {
        const int digit = hexValue(line[i]);
        if (digit < 0)
            return -1;
        address = address << 4 | digit;
    }
    std::size_t at = kAddressDigits + 1;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    const std::size_t mnemonic = at;
    while (at < line.size() && isLetterOrDigit(line[at]))
        ++at;
    // The mnemonic must end at a blank or at the line's end: "LDA #$9F" passes, "LDA#$9F" does
    // not.
    if (at == mnemonic || (at < line.size() && !isBlank(line[at])))
        return -1;
    return address;
}

bool isLoopCount(std::string_view line) {
    return line.size() >= 3 && line.front() == '(' && line.back() == ')' &&
           std::any_of(line.begin(), line.end(), isDigit);
}

}  // namespace

TraceLog readTraceLog(std::string_view text, std::size_t imageSize) {
    TraceLog log;
    std::vector<bool> seen(imageSize, false);
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // substr above takes npos as the rest of the text, but remove_prefix needs a real length,
        // so a last line without '\n' uses text.size().
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.empty() || isLoopCount(line))
            continue;
        const std::int32_t address = instructionAddress(line);
        if (address < 0) {
            log.badLine = number;
            log.addresses.clear();
            return log;
        }
        // The range test comes first, since seen holds just imageSize flags.
        if (static_cast<std::size_t>(address) < imageSize && !seen[static_cast<std::size_t>(address)]) {
            seen[static_cast<std::size_t>(address)] = true;
            log.addresses.push_back(address);
        }
    }
    std::sort(log.addresses.begin(), log.addresses.end());
    return log;
}

}  // namespace romfix::disasm
