#pragma once
// The 6522 interface chip: ports A and B with their direction registers,
// timer 1 (one-shot or free-running, with its output on PB7), timer 2
// (one-shot), the shift register, ACR, PCR, IFR and IER. Time is the CPU's
// cycle count: the chip works out lazily what happened up to the cycle of
// each access, and tells when its next flag rises so the run loop can stop
// there. Port pins are the owner's: it passes the input pins to the reads.

#include <cstdint>

namespace romfix::machine {

namespace ifr {
inline constexpr std::uint8_t Ca2 = 0x01;
inline constexpr std::uint8_t Ca1 = 0x02;
inline constexpr std::uint8_t Shift = 0x04;
inline constexpr std::uint8_t Cb2 = 0x08;
inline constexpr std::uint8_t Cb1 = 0x10;
inline constexpr std::uint8_t Timer2 = 0x20;
inline constexpr std::uint8_t Timer1 = 0x40;
inline constexpr std::uint8_t Irq = 0x80;
}  // namespace ifr

inline constexpr std::uint64_t kNoEvent = ~std::uint64_t{0};

class Via6522 {
public:
    void reset();

    // Register `reg` (0-15) read or written at cycle `now`; `pins` are the
    // port's input pins for the port registers.
    std::uint8_t read(int reg, std::uint64_t now, std::uint8_t portAPins, std::uint8_t portBPins);
    void write(int reg, std::uint8_t value, std::uint64_t now);

    // Brings flags and PB7 up to cycle `now`.
    void advanceTo(std::uint64_t now);
    // The first cycle after the last advance on which a flag rises.
    std::uint64_t nextEvent() const { return m_nextEvent; }
    bool irq() const { return (m_ifr & m_ier & 0x7F) != 0; }

    std::uint8_t portAOutput() const { return m_ora & m_ddra; }  // driven bits, 0 elsewhere
    std::uint8_t portADirection() const { return m_ddra; }
    std::uint8_t portBOutput() const { return m_orb & m_ddrb; }
    std::uint8_t portBDirection() const { return m_ddrb; }
    bool pb7() const { return m_pb7; }
    bool pb7ByTimer() const { return (m_acr & 0x80) != 0; }
    std::uint8_t flags() const { return m_ifr; }

private:
    void scheduleNext();
    std::uint16_t timer1Counter(std::uint64_t now) const;
    std::uint16_t timer2Counter(std::uint64_t now) const;
    void startShift(std::uint64_t now);

    std::uint8_t m_ora = 0, m_orb = 0, m_ddra = 0, m_ddrb = 0;
    std::uint8_t m_acr = 0, m_pcr = 0, m_ifr = 0, m_ier = 0, m_sr = 0;
    std::uint8_t m_t1LatchLow = 0, m_t1LatchHigh = 0, m_t2LatchLow = 0;
    std::uint64_t m_t1Start = 0;           // the cycle of the last load of timer 1's counter
    std::uint16_t m_t1Loaded = 0;          // the value loaded then
    std::uint16_t m_t1AtStart = 0;         // what it reads on that cycle: $FFFF when reloaded at a timeout
    std::uint64_t m_t1Timeout = kNoEvent;  // its next timeout that raises the flag or moves PB7
    std::uint64_t m_t2Start = 0;
    std::uint16_t m_t2Loaded = 0;
    std::uint64_t m_t2Timeout = kNoEvent;
    std::uint64_t m_shiftDone = kNoEvent;
    std::uint64_t m_nextEvent = kNoEvent;
    bool m_pb7 = true;
};

}  // namespace romfix::machine
