#include "romfix/machine/run_log.h"

#include "romfix/disasm/decoder.h"

#include <algorithm>
#include <string>

namespace romfix::machine {

namespace {
// How far back a loop's start is looked for: longer bodies are written out.
constexpr std::size_t kLongestLoop = 256;
}  // namespace

void RunLogWriter::writeLine(std::uint16_t address) {
    for (std::size_t i = 0; i < disasm::kMaxInstructionLength; ++i) {
        const auto at = static_cast<std::uint16_t>(address + i);
        m_window[at] = m_console->peek(at);
    }
    const disasm::Instruction instruction = disasm::decode(m_window, address);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%04X: ", address);
    std::fputs(prefix, m_out);
    std::fputs(disasm::text(instruction).c_str(), m_out);
    std::fputc('\n', m_out);
}

void RunLogWriter::endLoop() {
    std::fprintf(m_out, "(loops for %llu instructions)\n", static_cast<unsigned long long>(m_loopCount));
    m_inLoop = false;
    m_loop.clear();
    m_recent.clear();
}

bool RunLogWriter::instruction(std::uint16_t address, const Cpu6809&) {
    const std::uint16_t previous = m_previous;
    m_previous = address;
    if (m_inLoop) {
        if (address == m_loop[m_loopPosition]) {
            m_loopPosition = (m_loopPosition + 1) % m_loop.size();
            ++m_loopCount;
            return true;
        }
        endLoop();
    } else if (address <= previous && !m_recent.empty()) {
        // A jump back to an address written lately: the loop from there on.
        const auto start = std::find(m_recent.rbegin(), m_recent.rend(), address);
        if (start != m_recent.rend()) {
            m_loop.assign(start.base() - 1, m_recent.end());
            m_loopPosition = 1 % m_loop.size();
            m_loopCount = 1;
            m_inLoop = true;
            return true;
        }
    }
    writeLine(address);
    m_recent.push_back(address);
    if (m_recent.size() > 2 * kLongestLoop)
        m_recent.erase(m_recent.begin(), m_recent.begin() + kLongestLoop);
    return true;
}

void RunLogWriter::finish() {
    if (m_inLoop)
        endLoop();
    std::fflush(m_out);
}

}  // namespace romfix::machine
