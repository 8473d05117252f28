#pragma once
// The 6809 processor: every documented instruction of the three opcode
// pages, the condition codes and cycle counts of the programming manual,
// the interrupts (IRQ, FIRQ, NMI, the three software interrupts, CWAI and
// SYNC) and RESET through the vector at $FFFE.
//
// Timing: step() adds an instruction's whole cycle count before it makes
// its accesses, so a device that asks cycles() during an access sees the
// cycle on which the instruction ends.

#include "romfix/machine/bus.h"

namespace romfix::disasm {
enum class Mode : std::uint8_t;
}

#include <cstdint>

namespace romfix::machine {

// Condition code bits.
namespace cc {
inline constexpr std::uint8_t C = 0x01;  // carry / borrow
inline constexpr std::uint8_t V = 0x02;  // overflow
inline constexpr std::uint8_t Z = 0x04;  // zero
inline constexpr std::uint8_t N = 0x08;  // negative
inline constexpr std::uint8_t I = 0x10;  // IRQ masked
inline constexpr std::uint8_t H = 0x20;  // half carry
inline constexpr std::uint8_t F = 0x40;  // FIRQ masked
inline constexpr std::uint8_t E = 0x80;  // the whole state was stacked
}  // namespace cc

struct Registers {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t dp = 0;
    std::uint8_t cc = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t u = 0;
    std::uint16_t s = 0;
    std::uint16_t pc = 0;

    std::uint16_t d() const { return static_cast<std::uint16_t>(a << 8 | b); }
    void setD(std::uint16_t value) {
        a = static_cast<std::uint8_t>(value >> 8);
        b = static_cast<std::uint8_t>(value);
    }
    bool operator==(const Registers&) const = default;
};

// Interrupt vectors.
namespace vector {
inline constexpr std::uint16_t Swi3 = 0xFFF2;
inline constexpr std::uint16_t Swi2 = 0xFFF4;
inline constexpr std::uint16_t Firq = 0xFFF6;
inline constexpr std::uint16_t Irq = 0xFFF8;
inline constexpr std::uint16_t Swi = 0xFFFA;
inline constexpr std::uint16_t Nmi = 0xFFFC;
inline constexpr std::uint16_t Reset = 0xFFFE;
}  // namespace vector

enum class CpuState : std::uint8_t {
    Running,    // executing instructions
    Waiting,    // CWAI: the state is stacked, waiting for an interrupt
    Syncing,    // SYNC: waiting for any interrupt line
    Undefined,  // stopped at an undefined opcode, postbyte or register code
};

class Cpu6809 {
public:
    explicit Cpu6809(Bus& bus) : m_bus(&bus) {}

    // PC from $FFFE, DP 0, IRQ and FIRQ masked, NMI disarmed until S is
    // first loaded; the cycle count goes on.
    void reset();

    // One instruction, or one interrupt entry, or (while waiting) one cycle
    // of waiting. Returns the cycles it took.
    int step();

    // Interrupt lines. IRQ and FIRQ are levels (held by the device until it
    // is served); NMI is an edge, taken once.
    void setIrq(bool asserted) { m_irq = asserted; }
    void setFirq(bool asserted) { m_firq = asserted; }
    void triggerNmi() { m_nmiPending = true; }

    // The next step() enters an interrupt rather than running an instruction.
    bool interruptDue() const {
        return (m_nmiPending && m_nmiArmed) || (m_firq && !(m_r.cc & cc::F)) || (m_irq && !(m_r.cc & cc::I));
    }
    // The next step() runs the instruction at PC: the CPU runs and no
    // interrupt is due, or SYNC ends on a masked line and goes on behind it.
    bool instructionNext() const {
        if (interruptDue())
            return false;
        return m_state == CpuState::Running || (m_state == CpuState::Syncing && (m_irq || m_firq));
    }
    // While CWAI or SYNC waits and no line would end the wait: lets the
    // cycles pass up to `cycle` at once.
    void idleUntil(std::uint64_t cycle);

    Registers& registers() { return m_r; }
    const Registers& registers() const { return m_r; }
    CpuState state() const { return m_state; }
    // Where the undefined opcode (or its prefix) that stopped the CPU sits.
    std::uint16_t undefinedAt() const { return m_undefinedAt; }
    std::uint64_t cycles() const { return m_cycles; }

private:
    std::uint8_t read(std::uint16_t address) { return m_bus->read(address); }
    std::uint16_t read16(std::uint16_t address);
    void write(std::uint16_t address, std::uint8_t value) { m_bus->write(address, value); }
    void write16(std::uint16_t address, std::uint16_t value);
    std::uint8_t fetch() { return read(m_r.pc++); }
    std::uint16_t fetch16();

    bool takeInterrupt();
    void stackEverything();
    void enterVector(std::uint16_t vectorAddress);
    int executePage1(std::uint8_t opcode);
    int executePage2(std::uint8_t opcode);
    int executePage3(std::uint8_t opcode);
    bool indexedAddress(std::uint16_t& address);  // adds the postbyte's cycles
    // Where the operand of an instruction in this mode lies, its bytes
    // fetched; false for an undefined postbyte.
    bool operandAddress(disasm::Mode mode, std::uint16_t& address);
    int stopUndefined();

    Bus* m_bus;
    Registers m_r;
    std::uint64_t m_cycles = 0;
    std::uint16_t m_instructionStart = 0;
    std::uint16_t m_undefinedAt = 0;
    CpuState m_state = CpuState::Running;
    bool m_irq = false;
    bool m_firq = false;
    bool m_nmiPending = false;
    bool m_nmiArmed = false;
    friend struct CpuOps;
};

}  // namespace romfix::machine
