#include "romfix/machine/via6522.h"

#include <algorithm>

namespace romfix::machine {

namespace {

// Register numbers (the low four address bits).
enum Register : int {
    Orb = 0x0,
    Ora = 0x1,
    Ddrb = 0x2,
    Ddra = 0x3,
    T1CounterLow = 0x4,
    T1CounterHigh = 0x5,
    T1LatchLow = 0x6,
    T1LatchHigh = 0x7,
    T2CounterLow = 0x8,
    T2CounterHigh = 0x9,
    Shift = 0xA,
    Acr = 0xB,
    Pcr = 0xC,
    Ifr = 0xD,
    Ier = 0xE,
    OraNoHandshake = 0xF,
};

constexpr std::uint8_t kAcrPb7Output = 0x80;
constexpr std::uint8_t kAcrT1FreeRunning = 0x40;

// A counter loaded with N at cycle W reads N on W+1, counts down one a
// cycle, reads $FFFF on W+N+2 and raises its flag then (the data sheet's
// N + 1.5 cycles, seen by an access on the following whole cycle).
constexpr std::uint64_t timeoutAfterLoad(std::uint64_t loadCycle, std::uint16_t value) {
    return loadCycle + value + 2;
}

// Shift register: 8 bits, two cycles each under the system clock; under
// timer 2 each bit takes two periods of T2's low latch.
constexpr int kShiftBits = 8;

}  // namespace

void Via6522::reset() {
    *this = Via6522{};
}

std::uint16_t Via6522::timer1Counter(std::uint64_t now) const {
    if (now <= m_t1Start)
        return m_t1AtStart;
    return static_cast<std::uint16_t>(m_t1Loaded - (now - m_t1Start - 1));
}

std::uint16_t Via6522::timer2Counter(std::uint64_t now) const {
    if (now <= m_t2Start)
        return m_t2Loaded;
    return static_cast<std::uint16_t>(m_t2Loaded - (now - m_t2Start - 1));
}

void Via6522::scheduleNext() {
    m_nextEvent = std::min({m_t1Timeout, m_t2Timeout, m_shiftDone});
}

void Via6522::advanceTo(std::uint64_t now) {
    while (m_nextEvent <= now) {
        if (m_t1Timeout <= now && m_t1Timeout == m_nextEvent) {
            m_ifr |= ifr::Timer1;
            if (m_acr & kAcrT1FreeRunning) {
                // Reloaded from the latch on the cycle after $FFFF.
                m_pb7 = !m_pb7;
                const auto latch = static_cast<std::uint16_t>(m_t1LatchHigh << 8 | m_t1LatchLow);
                m_t1Start = m_t1Timeout;
                m_t1Loaded = latch;
                m_t1AtStart = 0xFFFF;
                m_t1Timeout = timeoutAfterLoad(m_t1Start, latch);
            } else {
                m_pb7 = true;
                m_t1Timeout = kNoEvent;  // one flag a load; the counter rolls on
            }
        }
        if (m_t2Timeout <= now && m_t2Timeout == m_nextEvent) {
            m_ifr |= ifr::Timer2;
            m_t2Timeout = kNoEvent;
        }
        if (m_shiftDone <= now && m_shiftDone == m_nextEvent) {
            m_ifr |= ifr::Shift;
            m_shiftDone = kNoEvent;
        }
        scheduleNext();
    }
}

void Via6522::startShift(std::uint64_t now) {
    m_ifr &= static_cast<std::uint8_t>(~ifr::Shift);
    switch ((m_acr >> 2) & 0x07) {
    case 1:
    case 5:  // under timer 2
        m_shiftDone = now + static_cast<std::uint64_t>(kShiftBits) * 2 * (m_t2LatchLow + 2u);
        break;
    case 2:
    case 6:  // under the system clock
        m_shiftDone = now + kShiftBits * 2;
        break;
    default:  // off, free-running, or clocked by CB1, which nothing drives here
        m_shiftDone = kNoEvent;
        break;
    }
}

std::uint8_t Via6522::read(int reg, std::uint64_t now, std::uint8_t portAPins, std::uint8_t portBPins) {
    advanceTo(now);
    std::uint8_t value = 0;
    switch (reg & 0x0F) {
    case Orb:
        value = static_cast<std::uint8_t>((m_orb & m_ddrb) | (portBPins & ~m_ddrb));
        if (m_acr & kAcrPb7Output)
            value = static_cast<std::uint8_t>((value & 0x7F) | (m_pb7 ? 0x80 : 0));
        m_ifr &= static_cast<std::uint8_t>(~(ifr::Cb1 | ifr::Cb2));
        break;
    case Ora:
    case OraNoHandshake:
        value = static_cast<std::uint8_t>((m_ora & m_ddra) | (portAPins & ~m_ddra));
        if ((reg & 0x0F) == Ora)
            m_ifr &= static_cast<std::uint8_t>(~(ifr::Ca1 | ifr::Ca2));
        break;
    case Ddrb: value = m_ddrb; break;
    case Ddra: value = m_ddra; break;
    case T1CounterLow:
        value = static_cast<std::uint8_t>(timer1Counter(now));
        m_ifr &= static_cast<std::uint8_t>(~ifr::Timer1);
        break;
    case T1CounterHigh: value = static_cast<std::uint8_t>(timer1Counter(now) >> 8); break;
    case T1LatchLow: value = m_t1LatchLow; break;
    case T1LatchHigh: value = m_t1LatchHigh; break;
    case T2CounterLow:
        value = static_cast<std::uint8_t>(timer2Counter(now));
        m_ifr &= static_cast<std::uint8_t>(~ifr::Timer2);
        break;
    case T2CounterHigh: value = static_cast<std::uint8_t>(timer2Counter(now) >> 8); break;
    case Shift:
        value = m_sr;
        startShift(now);
        break;
    case Acr: value = m_acr; break;
    case Pcr: value = m_pcr; break;
    case Ifr: value = static_cast<std::uint8_t>((m_ifr & 0x7F) | (irq() ? ifr::Irq : 0)); break;
    case Ier: value = static_cast<std::uint8_t>(m_ier | 0x80); break;
    }
    scheduleNext();
    return value;
}

void Via6522::write(int reg, std::uint8_t value, std::uint64_t now) {
    advanceTo(now);
    switch (reg & 0x0F) {
    case Orb:
        m_orb = value;
        m_ifr &= static_cast<std::uint8_t>(~(ifr::Cb1 | ifr::Cb2));
        break;
    case Ora:
        m_ora = value;
        m_ifr &= static_cast<std::uint8_t>(~(ifr::Ca1 | ifr::Ca2));
        break;
    case OraNoHandshake: m_ora = value; break;
    case Ddrb: m_ddrb = value; break;
    case Ddra: m_ddra = value; break;
    case T1CounterLow:
    case T1LatchLow: m_t1LatchLow = value; break;
    case T1CounterHigh:
        m_t1LatchHigh = value;
        m_t1Loaded = static_cast<std::uint16_t>(m_t1LatchHigh << 8 | m_t1LatchLow);
        m_t1AtStart = m_t1Loaded;
        m_t1Start = now;
        m_t1Timeout = timeoutAfterLoad(now, m_t1Loaded);
        m_ifr &= static_cast<std::uint8_t>(~ifr::Timer1);
        if (m_acr & kAcrPb7Output)
            m_pb7 = false;
        break;
    case T1LatchHigh:
        m_t1LatchHigh = value;
        m_ifr &= static_cast<std::uint8_t>(~ifr::Timer1);
        break;
    case T2CounterLow: m_t2LatchLow = value; break;
    case T2CounterHigh:
        m_t2Loaded = static_cast<std::uint16_t>(value << 8 | m_t2LatchLow);
        m_t2Start = now;
        m_t2Timeout = timeoutAfterLoad(now, m_t2Loaded);
        m_ifr &= static_cast<std::uint8_t>(~ifr::Timer2);
        break;
    case Shift:
        m_sr = value;
        startShift(now);
        break;
    case Acr: m_acr = value; break;
    case Pcr: m_pcr = value; break;
    case Ifr: m_ifr &= static_cast<std::uint8_t>(~(value & 0x7F)); break;
    case Ier:
        if (value & 0x80)
            m_ier |= static_cast<std::uint8_t>(value & 0x7F);
        else
            m_ier &= static_cast<std::uint8_t>(~(value & 0x7F));
        break;
    }
    scheduleNext();
}

}  // namespace romfix::machine
