#include "romfix/machine/sound_chip.h"

namespace romfix::machine {

namespace {

// The bits each register keeps (tone periods are 12 bits, noise 5, the
// amplitudes 5, the envelope shape 4).
constexpr std::array<std::uint8_t, 16> kRegisterBits{
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
};
constexpr int kIoPortA = 14;
constexpr std::uint8_t kIoPortAOutput = 0x40;  // register 7's direction bit for port A

}  // namespace

void SoundChip::reset() {
    m_registers.fill(0);
    m_selected = -1;
}

void SoundChip::control(bool bdir, bool bc1, std::uint8_t data) {
    if (bdir && bc1) {
        // The chip answers register numbers whose high nibble is 0.
        m_selected = (data & 0xF0) ? -1 : (data & 0x0F);
    } else if (bdir && m_selected >= 0) {
        m_registers[static_cast<std::size_t>(m_selected)] =
            static_cast<std::uint8_t>(data & kRegisterBits[static_cast<std::size_t>(m_selected)]);
    }
}

std::uint8_t SoundChip::readLatched(std::uint8_t buttons) const {
    if (m_selected < 0)
        return 0xFF;
    if (m_selected == kIoPortA && !(m_registers[7] & kIoPortAOutput))
        return buttons;
    return m_registers[static_cast<std::size_t>(m_selected)];
}

}  // namespace romfix::machine
