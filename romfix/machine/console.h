#pragma once
// The console around the 6809: the cartridge at $0000-$7FFF ($FF behind the
// image's end), RAM at $C800-$CBFF mirrored to $CFFF, the 6522 interface
// chip at $D000-$D7FF (mirrored every 16 bytes), the sound chip behind its
// port A, the buttons and the joystick comparator, and the system ROM at
// $E000-$FFFF. Beam, vectors and sound output are not modelled.

#include "romfix/machine/bus.h"
#include "romfix/machine/cpu6809.h"
#include "romfix/machine/sound_chip.h"
#include "romfix/machine/system_rom.h"
#include "romfix/machine/via6522.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace romfix::machine {

inline constexpr std::uint64_t kCyclesPerSecond = 1'500'000;
inline constexpr std::uint16_t kFrameWaitAddress = 0xF192;  // the system ROM's frame wait
inline constexpr std::size_t kCartridgeSize = 0x8000;
inline constexpr std::size_t kRamSize = 0x400;
inline constexpr std::uint16_t kRamStart = 0xC800;

// What the controls hold: buttons 1-4 of both controllers (bit 0-3 the
// first, 4-7 the second; a bit is 1 while its button is up) and the four
// stick axes (first X, first Y, second X, second Y; 0 centred, 127 right or
// up, -128 left or down).
struct Controls {
    std::uint8_t buttons = 0xFF;
    std::array<std::int8_t, 4> stick{};
};

// Told of every instruction before it runs. Returns false to end the run
// once this instruction ran.
class InstructionObserver {
public:
    virtual ~InstructionObserver() = default;
    virtual bool instruction(std::uint16_t address, const Cpu6809& cpu) = 0;
};

enum class RunEnd : std::uint8_t {
    Time,       // ran for the cycles asked
    Undefined,  // the CPU met an undefined opcode (Cpu6809::undefinedAt)
    Stopped,    // the observer asked to stop
};

class Console final : private BusDevice {
public:
    Console(std::span<const std::uint8_t> image, const SystemRom& rom);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Power on: RAM cleared, chips in their reset state, the CPU reset.
    void powerOn();

    // Runs until `cycles` more have passed (the last instruction may end a
    // few cycles later) or the CPU stops. Each entry of the frame wait
    // counts a frame; `observer` (may be null) sees each instruction.
    RunEnd run(std::uint64_t cycles, InstructionObserver* observer = nullptr);

    Controls& controls() { return m_controls; }
    Cpu6809& cpu() { return m_cpu; }
    const Cpu6809& cpu() const { return m_cpu; }
    Via6522& via() { return m_via; }
    SoundChip& soundChip() { return m_sound; }
    std::span<const std::uint8_t, kRamSize> ram() const { return m_ram; }
    // A byte as the CPU would read it, without touching the interface chip
    // (its registers read as $FF here).
    std::uint8_t peek(std::uint16_t address) const;
    std::uint64_t frames() const { return m_frames; }
    std::uint64_t instructions() const { return m_instructions; }

private:
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    void afterViaAccess();
    std::uint8_t portAPins() const;        // what a read of port A sees on its input lines
    std::uint8_t portAPinsDriven() const;  // port A's lines as the VIA drives them (the DAC, the sound bus)
    std::uint8_t portBPins() const;
    void driveSoundChip();

    std::array<std::uint8_t, kCartridgeSize> m_cartridge{};
    std::array<std::uint8_t, kRamSize> m_ram{};
    std::array<std::uint8_t, kSystemRomSize> m_systemRom{};
    Bus m_bus{*this};
    Cpu6809 m_cpu{m_bus};
    Via6522 m_via;
    SoundChip m_sound;
    Controls m_controls;
    std::uint64_t m_frames = 0;
    std::uint64_t m_instructions = 0;
    bool m_leaveRun = false;  // a VIA access moved the next timer event
};

}  // namespace romfix::machine
