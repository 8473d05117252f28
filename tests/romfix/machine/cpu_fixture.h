/*
 * Turns short text states into registers and memory cells, runs one CPU step from them and
 * compares the result with a second text state. In checkOneStep the before text is layered on
 * TestCpu::defaultState, load and placeCode fill the CPU and its RAM, and the after text is
 * layered on a copy of that start. A register the after text leaves out must therefore keep its
 * value, while memory is compared only at the cells it names. Text with an unknown name or no '='
 * stops the test program through qFatal.
 */
#pragma once
// A 6809 on 64 KiB of plain memory, and machine states written as text:
//   A=12 B=34 D=1234 DP=20 CC=D0 X=0040 Y=.. U=.. S=.. PC=..   registers (hex)
//   flags=EFHINZVC     the condition codes by letter, every other bit clear
//   [0040]=11 22       bytes from an address (hex, spaces optional)

#include "romfix/machine/cpu6809.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <array>
#include <cstdint>
#include <vector>

namespace romfix::testing {

inline constexpr std::uint16_t kCodeStart = 0x1000;

struct MemoryCell {
    std::uint16_t address;
    std::uint8_t value;
};

struct MachineState {
    machine::Registers registers;
    std::vector<MemoryCell> memory;
    // Set by a PC= token alone, so checkOneStep can tell a stated PC from one it has to work out
    // from the code length.
    bool pcGiven = false;
};

inline std::uint8_t flagsFromLetters(const QString& letters) {
    // A letter's index is its bit number, from C at bit 0 to E at bit 7: "ZC" gives 04 | 01 = 05.
    static const QString kOrder = "CVZNIHFE";
    std::uint8_t flags = 0;
    for (QChar letter : letters) {
        const qsizetype bit = kOrder.indexOf(letter);
        if (bit < 0)
            qFatal("unknown flag letter");
        flags |= static_cast<std::uint8_t>(1u << bit);
    }
    return flags;
}

inline QString flagLetters(std::uint8_t flags) {
    // Highest bit first, the reverse of kOrder, hence the index 7 - bit: 05 has bits 2 and 0 set
    // and reads "ZC".
    static const char kLetters[] = "EFHINZVC";
    QString text;
    for (int bit = 7; bit >= 0; --bit)
        if (flags & (1u << bit))
            text += QChar(kLetters[7 - bit]);
    return text;
}

// Applies `text` on top of `state`.
inline void applyState(const QString& text, MachineState& state) {
    const QStringList tokens = text.split(' ', Qt::SkipEmptyParts);
    machine::Registers& r = state.registers;
    // Tokens apply from left to right and later ones win: "D=1234 A=56" ends with A=56, B=34.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        const qsizetype eq = token.indexOf('=');
        if (eq < 0)
            qFatal("state token without '='");
        const QString name = token.left(eq);
        QString value = token.mid(eq + 1);
        if (name.startsWith('[')) {
            // Bytes run on over the following tokens that are plain hex.
            while (i + 1 < tokens.size() && !tokens[i + 1].contains('='))
                value += tokens[++i];
            // Drops the brackets, so "[0040]" gives 0040. The 16-bit type makes the address wrap
            // from FFFF to 0000 while the bytes are stored.
            auto address = static_cast<std::uint16_t>(name.mid(1, name.size() - 2).toUInt(nullptr, 16));
            const QByteArray bytes = QByteArray::fromHex(value.toLatin1());
            for (char byte : bytes)
                state.memory.push_back({address++, static_cast<std::uint8_t>(byte)});
            continue;
        }
        if (name == "flags") {
            // Replaces the whole condition code register, including bits set by an earlier CC=
            // token.
            r.cc = flagsFromLetters(value);
            continue;
        }
        const auto number = static_cast<std::uint16_t>(value.toUInt(nullptr, 16));
        const auto low = static_cast<std::uint8_t>(number);
        if (name == "A")
            r.a = low;
        else if (name == "B")
            r.b = low;
        else if (name == "D")
            r.setD(number);
        else if (name == "DP")
            r.dp = low;
        else if (name == "CC")
            r.cc = low;
        else if (name == "X")
            r.x = number;
        else if (name == "Y")
            r.y = number;
        else if (name == "U")
            r.u = number;
        else if (name == "S")
            r.s = number;
        else if (name == "PC")
            r.pc = number, state.pcGiven = true;
        else
            qFatal("unknown register in state");
    }
}

// Both sides of a check go through this text, so one failed comparison shows the full register
// set. D is left out because A and B already cover it.
inline QString registerText(const machine::Registers& r) {
    return QString("A=%1 B=%2 DP=%3 flags=%4 X=%5 Y=%6 U=%7 S=%8 PC=%9")
        .arg(r.a, 2, 16, QChar('0'))
        .arg(r.b, 2, 16, QChar('0'))
        .arg(r.dp, 2, 16, QChar('0'))
        .arg(flagLetters(r.cc))
        .arg(r.x, 4, 16, QChar('0'))
        .arg(r.y, 4, 16, QChar('0'))
        .arg(r.u, 4, 16, QChar('0'))
        .arg(r.s, 4, 16, QChar('0'))
        .arg(r.pc, 4, 16, QChar('0'))
        .toUpper();
}

class NoDevice final : public machine::BusDevice {
public:
    std::uint8_t read(std::uint16_t) override { return 0; }
    void write(std::uint16_t, std::uint8_t) override {}
};

// A CPU on 64 KiB of RAM; S and U point at stacks of their own, code goes
// at $1000.
struct TestCpu {
    std::array<std::uint8_t, 0x10000> memory{};
    NoDevice device;
    // Members are built in the order declared: the bus needs the device and the CPU needs the bus,
    // so this order must stay.
    machine::Bus bus{device};
    machine::Cpu6809 cpu{bus};

    // The bus is handed the array's own storage, so that bytes stored in `memory` later are the
    // ones the CPU reads.
    TestCpu() { bus.mapReadWrite(0, 256, memory.data()); }

    static MachineState defaultState() {
        MachineState state;
        // 6809 stacks grow downward, so pushes land just below $0400 and $0500, clear of the code
        // at $1000.
        state.registers.s = 0x0400;
        state.registers.u = 0x0500;
        state.registers.pc = kCodeStart;
        return state;
    }
    // Writes only the listed cells. Called before placeCode in checkOneStep, so code wins where
    // the two overlap.
    void load(const MachineState& state) {
        cpu.registers() = state.registers;
        for (const MemoryCell& cell : state.memory)
            memory[cell.address] = cell.value;
    }
    void placeCode(const QByteArray& code, std::uint16_t at = kCodeStart) {
        for (qsizetype i = 0; i < code.size(); ++i)
            memory[static_cast<std::uint16_t>(at + i)] = static_cast<std::uint8_t>(code[i]);
    }
    // High byte first, as the 6809 stores words: word(0x0040, 0x1234) puts 12 at 0040 and 34 at
    // 0041. A word at FFFF has its low byte at 0000.
    void word(std::uint16_t address, std::uint16_t value) {
        memory[address] = static_cast<std::uint8_t>(value >> 8);
        memory[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(value);
    }
    std::uint16_t word(std::uint16_t address) const {
        return static_cast<std::uint16_t>(memory[address] << 8 |
                                          memory[static_cast<std::uint16_t>(address + 1)]);
    }
};

// Runs `code` at $1000 from `before` for one step and checks the registers
// (`after` on top of `before`; PC behind the code unless given), the
// memory cells `after` names, and the cycles.
inline void checkOneStep(const QByteArray& code, const QString& before, const QString& after, int cycles) {
    TestCpu t;
    MachineState start = TestCpu::defaultState();
    applyState(before, start);
    t.load(start);
    t.placeCode(code);
    MachineState expected = start;
    // The cells of `before` are input, not expectations: without this, an instruction that
    // overwrites one would fail. The PC mark is reset for the same reason, as `before` may have
    // set it.
    expected.memory.clear();
    expected.pcGiven = false;
    applyState(after, expected);
    // Two bytes of code give an expected PC of 1002.
    if (!expected.pcGiven)
        expected.registers.pc = static_cast<std::uint16_t>(kCodeStart + code.size());

    const int taken = t.cpu.step();
    // A failing QCOMPARE returns from this helper only; the calling test function carries on after
    // it.
    QCOMPARE(registerText(t.cpu.registers()), registerText(expected.registers));
    for (const MemoryCell& cell : expected.memory)
        QCOMPARE(QString("[%1]=%2")
                     .arg(cell.address, 4, 16, QChar('0'))
                     .arg(t.memory[cell.address], 2, 16, QChar('0')),
                 QString("[%1]=%2").arg(cell.address, 4, 16, QChar('0')).arg(cell.value, 2, 16, QChar('0')));
    QCOMPARE(taken, cycles);
    QCOMPARE(t.cpu.state(), machine::CpuState::Running);
}

}  // namespace romfix::testing
