#pragma once
// What the cartridge echoed over one transfer: how many data bytes went out,
// how many echoes differed and where, and the words both senders use for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cartsend {

struct EchoMismatch {
    std::int64_t offset = 0;  // of the data byte in the file, from 0
    std::uint8_t sent = 0;
    std::uint8_t received = 0;

    friend bool operator==(const EchoMismatch&, const EchoMismatch&) = default;
};

class EchoReport {
public:
    static constexpr std::size_t kKeptMismatches = 8;

    // One data byte went out and `received` came back.
    void add(std::uint8_t sent, std::uint8_t received);

    std::int64_t bytes() const { return m_bytes; }
    std::int64_t mismatchCount() const { return m_mismatchCount; }
    // The first kKeptMismatches mismatches, in file order.
    const std::vector<EchoMismatch>& mismatches() const { return m_mismatches; }
    bool clean() const { return m_mismatchCount == 0; }

private:
    std::int64_t m_bytes = 0;
    std::int64_t m_mismatchCount = 0;
    std::vector<EchoMismatch> m_mismatches;
};

// For a report with mismatches, two lines such as
//   VERIFY ERROR: 7 of 32768 bytes came back different.
//   The first was byte 291 (sent 0x3F, received 0xBF).
std::string verifyErrorText(const EchoReport& report);
// For a clean report: "All 32768 echoes matched." and the like.
std::string echoesMatchedText(const EchoReport& report);

}  // namespace cartsend
