#pragma once
// The sound chip as the code sees it: sixteen registers reached through a
// bus of eight data lines and two control lines (BDIR, BC1), and its I/O
// port, on which the console wires the four buttons of each controller.
// No sound is made.

#include <array>
#include <cstdint>

namespace romfix::machine {

class SoundChip {
public:
    void reset();
    // One bus cycle: BDIR/BC1 = 1/1 latches the register number from the
    // data lines, 1/0 writes the latched register, 0/1 reads it (the
    // returned value is on the data lines), 0/0 leaves the bus alone.
    void control(bool bdir, bool bc1, std::uint8_t data);
    // The data lines while the chip reads a register, given the buttons on
    // its I/O port (a bit is 1 while its button is up).
    std::uint8_t readLatched(std::uint8_t buttons) const;
    std::uint8_t registerValue(int reg) const { return m_registers[reg & 0x0F]; }

private:
    std::array<std::uint8_t, 16> m_registers{};
    int m_selected = -1;  // -1: no register selected
};

}  // namespace romfix::machine
