#include "romfix/machine/console.h"
#include "romfix/machine/system_rom.h"
#include "tests/support/romfix_fixtures.h"
#include "tests/support/stand_in_system_rom.h"

#include <QtTest>

#include <memory>
#include <variant>

using namespace romfix::machine;
using namespace romfix::testing;

namespace {

std::span<const std::uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

SystemRom standInRom(const QByteArray& file = standInSystemRom8k()) {
    auto loaded = systemRomFromBytes(asBytes(file));
    if (!std::holds_alternative<SystemRom>(loaded))
        qFatal("the stand-in system ROM did not load");
    return std::get<SystemRom>(loaded);
}

// A ROM that starts the cartridge at $0000 and sends IRQ to $0040.
SystemRom romStartingTheCartridge() {
    SystemRom rom;
    rom.bytes.fill(0xFF);
    rom.bytes[0x1FF8] = 0x00;  // IRQ $0040
    rom.bytes[0x1FF9] = 0x40;
    rom.bytes[0x1FFE] = 0x00;  // RESET $0000
    rom.bytes[0x1FFF] = 0x00;
    return rom;
}

std::unique_ptr<Console> consoleWith(const QByteArray& image,
                                     const SystemRom& rom = romStartingTheCartridge()) {
    auto console = std::make_unique<Console>(asBytes(image), rom);
    console->powerOn();
    return console;
}

QByteArray padTo(QByteArray bytes, int size) {
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

constexpr std::uint64_t kSecond = kCyclesPerSecond;

// Notes each instruction's address and the cycle it starts on.
class InstructionLog final : public InstructionObserver {
public:
    bool instruction(std::uint16_t address, const Cpu6809& cpu) override {
        addresses.push_back(address);
        cycles.push_back(cpu.cycles());
        return true;
    }
    std::vector<std::uint16_t> addresses;
    std::vector<std::uint64_t> cycles;
};

// Sets the stack, enables timer 2's interrupt and starts it with `count`
// cycles; the STA that starts it ends on cycle 25, so the flag rises on
// 25 + count + 2.
QByteArray timer2Started(std::uint8_t count) {
    QByteArray code =
        hex("10 CE CB 00"  // 0000  LDS #$CB00
            "86 A0"        // 0004  LDA #$A0
            "B7 D0 0E"     // 0006  STA $D00E     IER: timer 2
            "86 10"        // 0009  LDA #count
            "B7 D0 08"     // 000B  STA $D008
            "4F"           // 000E  CLRA
            "B7 D0 09");   // 000F  STA $D009     T2 high: ends on cycle 25
    code[0x0A] = static_cast<char>(count);
    return code;
}
constexpr std::uint64_t timer2Flag(std::uint8_t count) {
    return 25 + count + 2;
}

}  // namespace

class ConsoleTest : public QObject {
    Q_OBJECT

private slots:
    // Cartridge (ROM, $FF behind the image), RAM and its mirror, unmapped
    // space.
    void memoryMap() {
        QByteArray image =
            hex("F6 00 40"     // 0000  LDB $0040     behind the image's end
                "7F 00 30"     // 0003  CLR $0030     the cartridge ignores writes
                "B6 00 30"     // 0006  LDA $0030
                "8E 12 34"     // 0009  LDX #$1234
                "BF CF FE"     // 000C  STX $CFFE     the mirror of $CBFE
                "FE CB FE"     // 000F  LDU $CBFE
                "10 BE 90 00"  // 0012  LDY $9000     unmapped
                "20 FE");      // 0016  BRA $0016
        image = padTo(image, 0x30) + hex("42");
        auto console = consoleWith(image);
        QCOMPARE(console->run(200), RunEnd::Time);
        const Registers& r = console->cpu().registers();
        QCOMPARE(r.a, 0x42);
        QCOMPARE(r.b, 0xFF);
        QCOMPARE(r.u, 0x1234);
        QCOMPARE(r.y, 0xFFFF);
        QCOMPARE(r.pc, 0x0016);
        QCOMPARE(console->ram()[0x3FE], 0x12);
        QCOMPARE(console->ram()[0x3FF], 0x34);
    }

    // Timer 2 reached through two mirrors of the chip raises IRQ: the
    // handler runs once, clears the flag and returns.
    void viaMirrorsAndIrq() {
        QByteArray image =
            hex("10 CE CB 00"                        // 0000  LDS #$CB00
                "86 A0"                              // 0004  LDA #$A0
                "B7 D0 0E"                           // 0006  STA $D00E     IER: timer 2
                "86 64"                              // 0009  LDA #$64
                "B7 D7 F8"                           // 000B  STA $D7F8     T2 low latch
                "86 00"                              // 000E  LDA #$00
                "B7 D5 59"                           // 0010  STA $D559     T2 high: 100 cycles
                "1C EF"                              // 0013  ANDCC #$EF
                "20 FE");                            // 0015  BRA $0015
        image = padTo(image, 0x40) + hex("7C C8 00"  // 0040  INC $C800
                                         "B6 D0 08"  // 0043  LDA $D008    clears T2's flag
                                         "3B");      // 0046  RTI
        auto console = consoleWith(image);
        console->run(2000);
        QCOMPARE(console->ram()[0], 1);
        QCOMPARE(console->cpu().registers().pc, 0x0015);
        QCOMPARE(console->cpu().registers().s, 0xCB00);
    }

    // The sound chip's registers through port A, with register select on
    // port B bits 3 and 4; register 14 reads the buttons (1 = up).
    void soundChipAndButtons_data() {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("read");
        QTest::newRow("register 14: all up") << 0x0E << 0xFF << 0xFF;
        QTest::newRow("register 14: buttons 2 and 4 down") << 0x0E << 0xF5 << 0xF5;
        QTest::newRow("register 14: second controller's button 4") << 0x0E << 0x7F << 0x7F;
        QTest::newRow("register 1 keeps four bits") << 0x01 << 0x00 << 0x0F;
        QTest::newRow("register 2 keeps eight") << 0x02 << 0x00 << 0xFF;
        QTest::newRow("no register 16") << 0x10 << 0x00 << 0xFF;
    }

    void soundChipAndButtons() {
        QFETCH(int, reg);
        QFETCH(int, buttons);
        QFETCH(int, read);
        QByteArray image =
            hex("86 9F"     // 0000  LDA #$9F
                "B7 D0 02"  // 0002  STA $D002     DDRB
                "86 FF"     // 0005  LDA #$FF
                "B7 D0 03"  // 0007  STA $D003     DDRA: out
                "86 0E"     // 000A  LDA #reg
                "B7 D0 01"  // 000C  STA $D001
                "86 19"     // 000F  LDA #$19
                "B7 D0 00"  // 0011  STA $D000     BDIR+BC1: latch
                "86 01"     // 0014  LDA #$01
                "B7 D0 00"  // 0016  STA $D000     idle
                "86 FF"     // 0019  LDA #$FF
                "B7 D0 01"  // 001B  STA $D001
                "86 11"     // 001E  LDA #$11
                "B7 D0 00"  // 0020  STA $D000     BDIR: write $FF
                "86 01"     // 0023  LDA #$01
                "B7 D0 00"  // 0025  STA $D000     idle
                "7F D0 03"  // 0028  CLR $D003     DDRA: in
                "86 09"     // 002B  LDA #$09
                "B7 D0 00"  // 002D  STA $D000     BC1: read
                "B6 D0 01"  // 0030  LDA $D001
                "20 FE");   // 0033  BRA $0033
        image[0x0B] = static_cast<char>(reg);
        auto console = consoleWith(image);
        console->controls().buttons = static_cast<std::uint8_t>(buttons);
        console->run(300);
        QCOMPARE(console->cpu().registers().pc, 0x0033);
        QCOMPARE(console->cpu().registers().a, read);
    }

    // Port B bit 5: 1 while the stick axis that bits 1-2 select stands
    // above the DAC value on port A (both signed).
    void joystickComparator_data() {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("stick");
        QTest::addColumn<int>("dac");
        QTest::addColumn<int>("compare");
        QTest::newRow("X right against 0") << 0 << 127 << 0x00 << 0x20;
        QTest::newRow("X centred against 0") << 0 << 0 << 0x00 << 0x00;
        QTest::newRow("Y up against $40") << 1 << 100 << 0x40 << 0x20;
        QTest::newRow("Y down against -64") << 1 << -128 << 0xC0 << 0x00;
        QTest::newRow("Y a little down against -64") << 1 << -10 << 0xC0 << 0x20;
        QTest::newRow("second X") << 2 << 50 << 0x31 << 0x20;
        QTest::newRow("second Y, others pushed") << 3 << 0 << 0x00 << 0x00;
    }

    void joystickComparator() {
        QFETCH(int, axis);
        QFETCH(int, stick);
        QFETCH(int, dac);
        QFETCH(int, compare);
        QByteArray image =
            hex("86 9F"     // 0000  LDA #$9F
                "B7 D0 02"  // 0002  STA $D002
                "86 FF"     // 0005  LDA #$FF
                "B7 D0 03"  // 0007  STA $D003
                "86 00"     // 000A  LDA #dac
                "B7 D0 01"  // 000C  STA $D001     the DAC
                "86 00"     // 000F  LDA #axis*2
                "B7 D0 00"  // 0011  STA $D000     mux on, the axis selected
                "B6 D0 00"  // 0014  LDA $D000
                "84 20"     // 0017  ANDA #$20
                "20 FE");   // 0019  BRA $0019
        image[0x0B] = static_cast<char>(dac);
        image[0x10] = static_cast<char>(axis << 1);
        auto console = consoleWith(image);
        console->controls().stick = {127, 127, 127, 127};
        console->controls().stick[static_cast<std::size_t>(axis)] = static_cast<std::int8_t>(stick);
        console->run(100);
        QCOMPARE(console->cpu().registers().pc, 0x0019);
        QCOMPARE(console->cpu().registers().a, compare);
    }

    // SYNC with IRQ masked: the line rising ends the wait and the next
    // instruction runs, seen and counted like any other.
    void instructionAfterMaskedSync_data() {
        QTest::addColumn<QByteArray>("after");  // the bytes behind SYNC at $0013
        QTest::addColumn<QList<int>>("seen");   // the first three from SYNC on
        QTest::addColumn<int>("ended");         // RunEnd
        QTest::newRow("NOP") << hex("12 20 FE") << QList<int>{0x12, 0x13, 0x14}
                             << static_cast<int>(RunEnd::Time);
        QTest::newRow("undefined opcode")
            << hex("01") << QList<int>{0x12, 0x13} << static_cast<int>(RunEnd::Undefined);
    }

    void instructionAfterMaskedSync() {
        QFETCH(QByteArray, after);
        QFETCH(QList<int>, seen);
        QFETCH(int, ended);
        auto console = consoleWith(timer2Started(0x10) + hex("13") + after);  // 0012  SYNC, I still masked
        InstructionLog log;
        QCOMPARE(static_cast<int>(console->run(timer2Flag(0x10) + 20, &log)), ended);
        QList<int> fromSync;
        for (std::size_t i = 7; i < std::min<std::size_t>(log.addresses.size(), 10); ++i)
            fromSync.append(log.addresses[i]);
        QCOMPARE(fromSync, seen);
        const std::uint64_t ran = ended == static_cast<int>(RunEnd::Undefined) ? 8 : log.addresses.size();
        QCOMPARE(console->instructions(), ran);
    }

    // A CWAI or SYNC wait ends on the cycle timer 2's flag raises IRQ, however
    // long the wait: CWAI goes straight to the handler at $0040, SYNC with
    // I open stacks first (19 cycles), SYNC with I masked runs the NOP behind.
    void waitEndsOnTheCycleTheLineRises_data() {
        QTest::addColumn<QByteArray>("wait");  // at $0012
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("address");  // the first instruction after the wait
        QTest::addColumn<int>("after");    // cycles from the flag to that instruction's start
        QTest::newRow("CWAI") << hex("3C EF 20 FE") << 0x40 << 0x0040 << 0;
        QTest::newRow("CWAI, a long wait") << hex("3C EF 20 FE") << 0xF0 << 0x0040 << 0;
        QTest::newRow("SYNC, I open") << hex("1C EF 13 20 FE") << 0x40 << 0x0040 << 19;
        QTest::newRow("SYNC, I masked") << hex("13 12 20 FE") << 0x40 << 0x0013 << 0;
    }

    void waitEndsOnTheCycleTheLineRises() {
        QFETCH(QByteArray, wait);
        QFETCH(int, count);
        QFETCH(int, address);
        QFETCH(int, after);
        QByteArray image = padTo(timer2Started(static_cast<std::uint8_t>(count)) + wait, 0x40) + hex("20 FE");
        auto console = consoleWith(image);
        InstructionLog log;
        const std::uint64_t flag = timer2Flag(static_cast<std::uint8_t>(count));
        console->run(flag + 40, &log);
        const auto at = std::find(log.addresses.begin(), log.addresses.end(), address);
        QVERIFY(at != log.addresses.end());
        QCOMPARE(log.cycles[static_cast<std::size_t>(at - log.addresses.begin())], flag + after);
    }

    void undefinedOpcodeEndsTheRun() {
        auto console = consoleWith(hex("12 12 01"));  // NOP ; NOP ; undefined
        QCOMPARE(console->run(kSecond), RunEnd::Undefined);
        QCOMPARE(console->cpu().undefinedAt(), 0x0002);
        QCOMPARE(console->instructions(), 2u);
        QCOMPARE(console->run(kSecond), RunEnd::Undefined);
    }

    // The stand-in system ROM runs a cartridge: "g GCE " checked, the title
    // list walked, the game started behind it; its frame wait at $F192 is
    // entered 50 times a second.
    void standInRomRunsAGame_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("rom");
        QTest::newRow("empty title list") << frameCountingGame() << standInSystemRom8k();
        QTest::newRow("one title") << QByteArray(headerWithTitleAbc() + hex("BD F1 92 7C C8 80 20 F8"))
                                   << standInSystemRom8k();
        QTest::newRow("4 KiB ROM") << frameCountingGame() << standInSystemRom4k();
    }

    void standInRomRunsAGame() {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, rom);
        auto console = consoleWith(image, standInRom(rom));
        QCOMPARE(console->run(kSecond), RunEnd::Time);
        QVERIFY2(console->frames() >= 49 && console->frames() <= 51,
                 qPrintable(QString::number(console->frames())));
        QCOMPARE(std::uint64_t{console->ram()[0x80]}, console->frames() - 1);  // the last wait goes on
        QCOMPARE(std::uint64_t{console->ram()[0x26]}, console->frames() - 1);  // the ROM's frame counter
        QVERIFY(console->cpu().cycles() >= kSecond);
        QVERIFY(console->cpu().cycles() < kSecond + 20);
    }

    void standInRomRefusesAnImageWithoutItsHeader() {
        QByteArray image = frameCountingGame();
        image[0] = 'G';
        auto console = consoleWith(image, standInRom());
        console->run(kSecond / 10);
        QCOMPARE(console->frames(), 0u);
        QCOMPARE(console->cpu().registers().pc, kStandInNoCartridgeLoop);
    }

    void standInRomReadsTheButtons() {
        const QByteArray game =
            cartridge(hex("BD F1 92"  // 000E  JSR $F192
                          "BD F1 BA"  // 0011  JSR $F1BA
                          "20 F8"));  // 0014  BRA $000E
        auto console = consoleWith(game, standInRom());
        console->run(kSecond / 10);
        QCOMPARE(console->ram()[kStandInButtons - kRamStart], 0xFF);
        console->controls().buttons = 0xFB;
        console->run(kSecond / 10);
        QCOMPARE(console->ram()[kStandInButtons - kRamStart], 0xFB);
    }

    // 8 KiB as it is, 4 KiB at $F000 with RTS below; other sizes, and a
    // reset vector below the file's start, refused.
    void systemRomFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("problem");  // -1: loads
        QTest::addColumn<bool>("half");
        const int wrongSize = static_cast<int>(SystemRomProblem::WrongSize);
        const int outside = static_cast<int>(SystemRomProblem::ResetVectorOutside);
        QByteArray vectorInE000 = standInSystemRom8k();
        vectorInE000[0x1FFE] = static_cast<char>(0xE0);
        QByteArray vectorInCartridge = standInSystemRom8k();
        vectorInCartridge[0x1FFE] = 0x10;
        QByteArray halfVectorBelow = standInSystemRom4k();
        halfVectorBelow[0x0FFE] = static_cast<char>(0xEF);
        QTest::newRow("8 KiB") << standInSystemRom8k() << -1 << false;
        QTest::newRow("8 KiB, reset into $E000") << vectorInE000 << -1 << false;
        QTest::newRow("4 KiB") << standInSystemRom4k() << -1 << true;
        QTest::newRow("empty") << QByteArray() << wrongSize << false;
        QTest::newRow("one byte short") << standInSystemRom8k().left(0x1FFF) << wrongSize << false;
        QTest::newRow("16 KiB") << QByteArray(standInSystemRom8k() + standInSystemRom8k()) << wrongSize
                                << false;
        QTest::newRow("8 KiB, reset into the cartridge") << vectorInCartridge << outside << false;
        QTest::newRow("4 KiB, reset below $F000") << halfVectorBelow << outside << true;
    }

    void systemRomFiles() {
        QFETCH(QByteArray, file);
        QFETCH(int, problem);
        QFETCH(bool, half);
        const auto loaded = systemRomFromBytes(asBytes(file));
        if (problem >= 0) {
            QVERIFY(std::holds_alternative<SystemRomProblem>(loaded));
            QCOMPARE(static_cast<int>(std::get<SystemRomProblem>(loaded)), problem);
            return;
        }
        QVERIFY(std::holds_alternative<SystemRom>(loaded));
        const SystemRom& rom = std::get<SystemRom>(loaded);
        QCOMPARE(rom.halfSize, half);
        const QByteArray tail = file.right(0x1000);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(rom.bytes.data()) + 0x1000, 0x1000), tail);
        if (half)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(rom.bytes.data()), 0x1000),
                     QByteArray(0x1000, 0x39));
    }
};

QTEST_APPLESS_MAIN(ConsoleTest)
#include "console_test.moc"
