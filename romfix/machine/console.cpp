/*
 * Joins the CPU, the interface chip, the sound chip and the memories into one machine and keeps
 * them in step. Memory pages are mapped straight into the bus, so only accesses that no page
 * covers reach read() and write() here. run() lets the CPU go on to the interface chip's next
 * event, then brings the chip up to the CPU's cycle count and hands its interrupt line back. A
 * register access may move that event, so it sets m_leaveRun to end the inner loop early.
 * powerOn() comes before the first run, since the constructor only fills and maps memory.
 */
#include "romfix/machine/console.h"

#include <algorithm>

namespace romfix::machine {

namespace {

constexpr std::uint16_t kViaStart = 0xD000;
constexpr std::uint16_t kViaEnd = 0xD800;
constexpr std::uint8_t kUnmapped = 0xFF;  // nothing drives the data bus there

// Port B lines.
constexpr std::uint8_t kPbMuxSelect = 0x06;  // bits 1-2: which stick axis the comparator sees
constexpr std::uint8_t kPbSoundBc1 = 0x08;
constexpr std::uint8_t kPbSoundBdir = 0x10;
constexpr std::uint8_t kPbCompare = 0x20;

constexpr unsigned kCartridgePages = kCartridgeSize / 256;
constexpr unsigned kRamPages = kRamSize / 256;
constexpr unsigned kRamMirrorPages = 8;  // $C800-$CFFF

bool isVia(std::uint16_t address) {
    return address >= kViaStart && address < kViaEnd;
}

}  // namespace

Console::Console(std::span<const std::uint8_t> image, const SystemRom& rom) {
    m_cartridge.fill(0xFF);  // an erased flash cartridge behind the image
    // An image longer than the 32 KiB cartridge space is cut at its end.
    std::copy_n(image.begin(), std::min(image.size(), m_cartridge.size()), m_cartridge.begin());
    m_systemRom = rom.bytes;
    // The bus keeps pointers into this object's own arrays, so a copied Console would go on using
    // the memory of the first.
    m_bus.mapRead(0x00, kCartridgePages, m_cartridge.data());
    for (unsigned page = 0; page < kRamMirrorPages; ++page)
        m_bus.mapReadWrite((kRamStart >> 8) + page, 1, m_ram.data() + (page % kRamPages) * 256);
    m_bus.mapRead(kSystemRomStart >> 8, kSystemRomSize / 256, m_systemRom.data());
}

// The CPU is reset last and reads its start address through the bus. Its cycle count and
// m_controls are kept.
void Console::powerOn() {
    m_ram.fill(0);
    m_via.reset();
    m_sound.reset();
    m_frames = 0;
    m_instructions = 0;
    m_cpu.reset();
}

std::uint8_t Console::portBPins() const {
    // Undriven lines float high; bit 5 is the comparator's output: 1 while
    // the selected stick axis stands above the DAC's value on port A.
    const std::uint8_t driven = m_via.portBOutput();
    const std::uint8_t direction = m_via.portBDirection();
    auto pins = static_cast<std::uint8_t>(driven | ~direction);
    const int axis = (pins & kPbMuxSelect) >> 1;
    // The DAC value is signed. With port A undriven it is $FF, that is -1, so a centred stick (0)
    // counts as above it.
    const auto dac = static_cast<std::int8_t>(portAPinsDriven());
    pins &= static_cast<std::uint8_t>(~kPbCompare);
    if (m_controls.stick[static_cast<std::size_t>(axis)] > dac)
        pins |= kPbCompare;
    return pins;
}

std::uint8_t Console::portAPinsDriven() const {
    return static_cast<std::uint8_t>(m_via.portAOutput() | ~m_via.portADirection());
}

std::uint8_t Console::portAPins() const {
    // While port B asks the sound chip to read, the chip drives port A.
    const std::uint8_t b = static_cast<std::uint8_t>(m_via.portBOutput() | ~m_via.portBDirection());
    if (!(b & kPbSoundBdir) && (b & kPbSoundBc1))
        return m_sound.readLatched(m_controls.buttons);
    return 0xFF;
}

void Console::driveSoundChip() {
    const std::uint8_t b = static_cast<std::uint8_t>(m_via.portBOutput() | ~m_via.portBDirection());
    m_sound.control((b & kPbSoundBdir) != 0, (b & kPbSoundBc1) != 0, portAPinsDriven());
}

std::uint8_t Console::peek(std::uint16_t address) const {
    if (address < kCartridgeSize)
        return m_cartridge[address];
    // The remainder folds the mirror: $CC05 is offset $405, which gives cell 5.
    if (address >= kRamStart && address < kRamStart + kRamMirrorPages * 256)
        return m_ram[(address - kRamStart) % kRamSize];
    if (address >= kSystemRomStart)
        return m_systemRom[address - kSystemRomStart];
    return kUnmapped;
}

std::uint8_t Console::read(std::uint16_t address) {
    if (!isVia(address))
        return kUnmapped;
    const std::uint8_t value = m_via.read(address & 0x0F, m_cpu.cycles(), portAPins(), portBPins());
    afterViaAccess();
    return value;
}

void Console::write(std::uint16_t address, std::uint8_t value) {
    if (!isVia(address))
        return;  // the cartridge, the system ROM, unmapped space
    const int reg = address & 0x0F;
    m_via.write(reg, value, m_cpu.cycles());
    // Only the port data and direction registers can change the lines the sound chip listens to.
    if (reg <= 0x3 || reg == 0xF)
        driveSoundChip();
    afterViaAccess();
}

void Console::afterViaAccess() {
    // Passed on at once, so that an acknowledged interrupt is not taken again before the next
    // instruction.
    m_cpu.setIrq(m_via.irq());
    m_leaveRun = true;  // the chip's next event may have moved
}

RunEnd Console::run(std::uint64_t cycles, InstructionObserver* observer) {
    const std::uint64_t end = m_cpu.cycles() + cycles;
    if (m_cpu.state() == CpuState::Undefined)
        return RunEnd::Undefined;
    while (m_cpu.cycles() < end) {
        const std::uint64_t limit = std::min(end, m_via.nextEvent());
        m_leaveRun = false;
        while (m_cpu.cycles() < limit && !m_leaveRun) {
            if (m_cpu.instructionNext()) {
                const std::uint16_t pc = m_cpu.registers().pc;
                if (pc == kFrameWaitAddress)
                    ++m_frames;
                ++m_instructions;
                // The observer is asked before the instruction runs, but a false answer still lets
                // it run and stops afterwards.
                if (observer && !observer->instruction(pc, m_cpu)) {
                    m_cpu.step();
                    if (m_cpu.state() == CpuState::Undefined) {
                        --m_instructions;
                        return RunEnd::Undefined;
                    }
                    // Chip and interrupt line are brought up to date here too, so the next run()
                    // starts from a matching state.
                    m_via.advanceTo(m_cpu.cycles());
                    m_cpu.setIrq(m_via.irq());
                    return RunEnd::Stopped;
                }
            } else if (m_cpu.state() == CpuState::Waiting || m_cpu.state() == CpuState::Syncing) {
                // Skips the idle cycles in one jump, no further than the chip's next event, which
                // could end the wait.
                m_cpu.idleUntil(limit);
                if (m_cpu.cycles() >= limit)
                    break;  // the chip's event first: its line may end the wait on this cycle
            }
            m_cpu.step();
            if (m_cpu.state() == CpuState::Undefined) {
                --m_instructions;  // it did not run
                return RunEnd::Undefined;
            }
        }
        m_via.advanceTo(m_cpu.cycles());
        m_cpu.setIrq(m_via.irq());
    }
    return RunEnd::Time;
}

}  // namespace romfix::machine
