#pragma once
// Writes every instruction a console runs as a line of the trace format
// that romfix-cli --trace reads ("F19E: LDA #$9F"), system ROM and RAM
// addresses too. A loop is written once; when it comes round again the
// line "(loops for N instructions)" stands for the repeats, as debuggers
// fold their traces.

#include "romfix/machine/console.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace romfix::machine {

class RunLogWriter final : public InstructionObserver {
public:
    RunLogWriter(const Console& console, std::FILE* out) : m_console(&console), m_out(out) {}
    bool instruction(std::uint16_t address, const Cpu6809& cpu) override;
    // Writes the count of a loop still running. Call once the run is over.
    void finish();

private:
    void writeLine(std::uint16_t address);
    void endLoop();

    const Console* m_console;
    std::FILE* m_out;
    std::array<std::uint8_t, 0x10000> m_window{};  // the bytes of the instruction at its address
    std::vector<std::uint16_t> m_recent;           // addresses written since the last loop
    std::vector<std::uint16_t> m_loop;             // the loop's addresses, in order
    std::size_t m_loopPosition = 0;
    std::uint64_t m_loopCount = 0;
    std::uint16_t m_previous = 0;
    bool m_inLoop = false;
};

}  // namespace romfix::machine
