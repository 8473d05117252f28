/*
 * Tallies each sent byte against its echo and puts the result into words. Every pair is counted
 * but only the first few mismatches are stored, so a bad line cannot make the report grow without
 * bound while the totals stay exact.
 */
#include "cartsend/upload/echo_report.h"

#include <cinttypes>
#include <cstdio>

namespace cartsend {

void EchoReport::add(std::uint8_t sent, std::uint8_t received) {
    // The count before this byte is its offset, so the first byte is 0.
    const std::int64_t offset = m_bytes++;
    if (sent == received)
        return;
    ++m_mismatchCount;
    if (m_mismatches.size() < kKeptMismatches)
        m_mismatches.push_back({offset, sent, received});
}

std::string verifyErrorText(const EchoReport& report) {
    if (report.clean())
        return {};
    char head[96];
    std::snprintf(head, sizeof head, "VERIFY ERROR: %" PRId64 " of %" PRId64 " byte%s came back different.",
                  report.mismatchCount(), report.bytes(), report.bytes() == 1 ? "" : "s");
    // Never empty here: add stores the first mismatch whenever it counts one.
    const EchoMismatch& first = report.mismatches().front();
    char where[96];
    std::snprintf(where, sizeof where, "%s byte %" PRId64 " (sent 0x%02X, received 0x%02X).",
                  report.mismatchCount() == 1 ? "It was" : "The first was", first.offset, first.sent,
                  first.received);
    return std::string(head) + '\n' + where;
}

std::string echoesMatchedText(const EchoReport& report) {
    if (report.bytes() == 0)
        return "No data bytes, so no echoes to compare.";
    if (report.bytes() == 1)
        return "The echo matched.";
    char text[64];
    std::snprintf(text, sizeof text, "All %" PRId64 " echoes matched.", report.bytes());
    return text;
}

}  // namespace cartsend
