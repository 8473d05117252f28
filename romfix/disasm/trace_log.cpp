/*
 * Turns a trace log, fed in pieces of any size, into the sorted, distinct addresses that ran.
 * Pieces are cut at line ends, and an unfinished line waits in m_line until a later piece or the
 * end of the log completes it. Each whole line is either skipped, recorded as an address or
 * reported as bad. The first bad line ends the reading: its number stays in m_log, and every later
 * piece is refused.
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
    // Seven characters at least: four digits, the colon, a blank and one character of mnemonic.
    if (line.size() < kAddressDigits + 3 || line[kAddressDigits] != ':' || !isBlank(line[kAddressDigits + 1]))
        return -1;
    std::int32_t address = 0;
    for (std::size_t i = 0; i < kAddressDigits; ++i) {
        const int digit = hexValue(line[i]);
        if (digit < 0)
            return -1;
        // F19E builds up as 0xF, 0xF1, 0xF19, 0xF19E.
        address = address << 4 | digit;
    }
    std::size_t at = kAddressDigits + 1;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    const std::size_t mnemonic = at;
    while (at < line.size() && isLetterOrDigit(line[at]))
        ++at;
    // The mnemonic must end at a blank or the line end, so "F19E: LDA#$9F" is refused.
    if (at == mnemonic || (at < line.size() && !isBlank(line[at])))
        return -1;
    return address;
}

bool isLoopCount(std::string_view line) {
    return line.size() >= 3 && line.front() == '(' && line.back() == ')' &&
           std::any_of(line.begin(), line.end(), isDigit);
}

}  // namespace

TraceLogReader::TraceLogReader(std::size_t imageSize) : m_seen(imageSize, false) {}

// Drops the addresses gathered so far, so a log with a bad line yields none. Returns false for
// readLine to pass on.
bool TraceLogReader::fail(bool tooLong) {
    m_log.badLine = m_number;
    m_log.lineTooLong = tooLong;
    m_log.addresses.clear();
    m_line.clear();
    return false;
}

bool TraceLogReader::readLine(std::string_view text) {
    ++m_number;
    // Measured before trimming, so blanks and a '\r' count towards the limit.
    if (text.size() > kMaxTraceLineBytes)
        return fail(true);
    const std::string_view line = trimmed(text);
    if (line.empty() || isLoopCount(line))
        return true;
    const std::int32_t address = instructionAddress(line);
    if (address < 0)
        return fail(false);
    const auto at = static_cast<std::size_t>(address);
    // An address past the image still makes a good line; it is just not recorded. The flag keeps
    // loops from growing the list.
    if (at < m_seen.size() && !m_seen[at]) {
        m_seen[at] = true;
        m_log.addresses.push_back(address);
    }
    return true;
}

bool TraceLogReader::add(std::string_view piece) {
    if (m_log.badLine != 0)
        return false;
    while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        if (end == std::string_view::npos) {
            // One byte past the limit is enough to know the line is too long.
            const std::size_t room = kMaxTraceLineBytes + 1 - std::min(m_line.size(), kMaxTraceLineBytes + 1);
            m_line.append(part.substr(0, room));
            return true;
        }
        piece.remove_prefix(end + 1);
        bool read = false;
        if (m_line.empty()) {
            read = readLine(part);
        } else {
            // Capping the part keeps the buffer bounded, and a capped part alone already exceeds
            // the limit, so readLine still refuses the line.
            m_line.append(part.substr(0, kMaxTraceLineBytes + 1));
            read = readLine(m_line);
            m_line.clear();
        }
        if (!read)
            return false;
    }
    return true;
}

TraceLog TraceLogReader::finish() {
    if (m_log.badLine == 0 && !m_line.empty())
        readLine(m_line);
    m_line.clear();
    // Addresses were gathered in the order they first ran.
    std::sort(m_log.addresses.begin(), m_log.addresses.end());
    return std::move(m_log);
}

TraceLog readTraceLog(std::string_view text, std::size_t imageSize) {
    TraceLogReader reader(imageSize);
    // The result can be ignored: a failure is kept in the log that finish returns.
    reader.add(text);
    return reader.finish();
}

}  // namespace romfix::disasm
