#include "romfix/machine/run_log.h"
#include "romfix/machine/console.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

#include <cstdio>
#include <memory>

using namespace romfix::machine;
using namespace romfix::testing;

namespace {

// Runs `code` from $0000 for `cycles` and returns the log it wrote.
QByteArray logOf(const QByteArray& code, std::uint64_t cycles) {
    SystemRom rom;
    rom.bytes.fill(0xFF);
    rom.bytes[0x1FFE] = 0x00;  // RESET $0000
    rom.bytes[0x1FFF] = 0x00;
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(code.constData()),
                                              static_cast<std::size_t>(code.size()));
    auto console = std::make_unique<Console>(image, rom);
    console->powerOn();
    std::FILE* file = std::tmpfile();
    RunLogWriter log(*console, file);
    console->run(cycles, &log);
    log.finish();
    std::rewind(file);
    QByteArray text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, static_cast<qsizetype>(n));
    std::fclose(file);
    return text;
}

}  // namespace

class RunLogTest : public QObject {
    Q_OBJECT

private slots:
    // A loop is written once; the instructions of its later rounds become
    // one count, and the next instruction outside it is written again.
    void loopsAreFolded() {
        const QByteArray text = logOf(hex("C6 03"     // 0000  LDB #$03
                                          "5A"        // 0002  DECB
                                          "26 FD"     // 0003  BNE $0002
                                          "8E C8 00"  // 0005  LDX #$C800
                                          "20 FE"),   // 0008  BRA $0008
                                      2 + 2 + 3 + 2 + 3 + 2 + 3 + 3 + 3 * 10);
        QCOMPARE(text, QByteArray("0000: LDB #$03\n"
                                  "0002: DECB\n"
                                  "0003: BNE $0002\n"
                                  "(loops for 4 instructions)\n"
                                  "0005: LDX #$C800\n"
                                  "0008: BRA $0008\n"
                                  "(loops for 9 instructions)\n"));  // 10 rounds, the first written
    }

    // Code copied to RAM and run there is logged at its RAM addresses.
    void ramCodeIsLogged() {
        const QByteArray text = logOf(hex("CC 12 39"     // 0000  LDD #$1239    NOP ; RTS
                                          "FD C8 00"     // 0003  STD $C800
                                          "10 CE CB 00"  // 0006  LDS #$CB00
                                          "BD C8 00"     // 000A  JSR $C800
                                          "20 FE"),      // 000D  BRA $000D
                                      200);
        QVERIFY2(text.startsWith("0000: LDD #$1239\n0003: STD $C800\n0006: LDS #$CB00\n000A: JSR $C800\n"
                                 "C800: NOP\nC801: RTS\n000D: BRA $000D\n"),
                 text.constData());
    }
};

QTEST_APPLESS_MAIN(RunLogTest)
#include "run_log_test.moc"
