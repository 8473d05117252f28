#include "romfix/machine/via6522.h"

#include <QtTest>

using namespace romfix::machine;

namespace {

// Register numbers.
constexpr int kOrb = 0x0, kDdrb = 0x2, kT1Low = 0x4, kT1High = 0x5, kT1LatchHigh = 0x7;
constexpr int kT2Low = 0x8, kT2High = 0x9, kShift = 0xA, kAcr = 0xB, kIfr = 0xD, kIer = 0xE;

std::uint8_t readAt(Via6522& via, int reg, std::uint64_t cycle) {
    return via.read(reg, cycle, 0xFF, 0xFF);
}

bool pb7At(Via6522& via, std::uint64_t cycle) {
    return (readAt(via, kOrb, cycle) & 0x80) != 0;
}

}  // namespace

class Via6522Test : public QObject {
    Q_OBJECT

private slots:
    // Loaded with N on cycle W, timer 2 raises its flag on W+N+2 (the data
    // sheet's N + 1.5 cycles), counting down from N on W+1.
    void timer2FlagRisesOnItsCycle_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("16") << 0x10;
        QTest::newRow("0") << 0x00;
        QTest::newRow("$7530, a frame") << 0x7530;
    }

    void timer2FlagRisesOnItsCycle() {
        QFETCH(int, count);
        Via6522 via;
        via.reset();
        const std::uint64_t w = 100;
        via.write(kT2Low, static_cast<std::uint8_t>(count), w - 5);
        via.write(kT2High, static_cast<std::uint8_t>(count >> 8), w);
        QCOMPARE(via.nextEvent(), w + count + 2);
        QCOMPARE(readAt(via, kT2High, w + 1), static_cast<std::uint8_t>(count >> 8));
        QCOMPARE(readAt(via, kIfr, w + count + 1) & ifr::Timer2, 0);
        QCOMPARE(readAt(via, kIfr, w + count + 2) & ifr::Timer2, ifr::Timer2);
        QCOMPARE(readAt(via, kT2High, w + count + 2), 0xFF);  // rolled past 0
        // Reading the low counter byte clears the flag; one-shot: no second flag.
        readAt(via, kT2Low, w + count + 3);
        QCOMPARE(readAt(via, kIfr, w + count + 3) & ifr::Timer2, 0);
        QCOMPARE(readAt(via, kIfr, w + count + 200000) & ifr::Timer2, 0);
        QCOMPARE(via.nextEvent(), kNoEvent);
    }

    void timer2CountsDown() {
        Via6522 via;
        via.reset();
        via.write(kT2Low, 0x34, 0);
        via.write(kT2High, 0x12, 10);
        QCOMPARE(readAt(via, kT2High, 11), 0x12);
        QCOMPARE(readAt(via, kT2Low, 11), 0x34);
        QCOMPARE(readAt(via, kT2Low, 11 + 0x34), 0x00);
        QCOMPARE(readAt(via, kT2Low, 12 + 0x34), 0xFF);
        QCOMPARE(readAt(via, kT2High, 12 + 0x34), 0x11);
    }

    // Free-running with PB7: period N+2, PB7 low from the load, toggling at
    // each timeout, the flag raised again each time.
    void timer1FreeRunningDrivesPb7() {
        Via6522 via;
        via.reset();
        via.write(kDdrb, 0x00, 0);
        via.write(kAcr, 0xC0, 0);
        via.write(kT1Low, 0x04, 0);
        via.write(kT1High, 0x00, 1000);
        QVERIFY(!pb7At(via, 1001));
        QVERIFY(!pb7At(via, 1005));
        QVERIFY(pb7At(via, 1006));
        QCOMPARE(readAt(via, kIfr, 1006) & ifr::Timer1, ifr::Timer1);
        readAt(via, kT1Low, 1007);  // clears the flag
        QCOMPARE(readAt(via, kIfr, 1011) & ifr::Timer1, 0);
        QVERIFY(pb7At(via, 1011));
        QVERIFY(!pb7At(via, 1012));
        QCOMPARE(readAt(via, kIfr, 1012) & ifr::Timer1, ifr::Timer1);
        QVERIFY(pb7At(via, 1018));
        QVERIFY(!pb7At(via, 1024));
        // The latch written meanwhile sets the next period.
        via.write(kT1LatchHigh, 0x01, 1025);
        QCOMPARE(via.nextEvent(), 1030u);
        QVERIFY(pb7At(via, 1030));
        QCOMPARE(via.nextEvent(), 1030u + 0x104 + 2);
    }

    // The counter as read cycle by cycle: loaded with 4 on cycle 1000 it
    // reads 4 .. 0, then $FFFF on the timeout; free-running, the latch comes
    // back on the cycle after ($FFFF, 4, 3 ...), period N+2; one-shot, it
    // counts on down.
    void timer1CounterAroundTheTimeout_data() {
        QTest::addColumn<int>("acr");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<int>("counter");
        // clang-format off
        QTest::newRow("free-running 1001")         << 0x40 << 1001 << 0x0004;
        QTest::newRow("free-running 1005")         << 0x40 << 1005 << 0x0000;
        QTest::newRow("free-running 1006 timeout") << 0x40 << 1006 << 0xFFFF;
        QTest::newRow("free-running 1007 reload")  << 0x40 << 1007 << 0x0004;
        QTest::newRow("free-running 1008")         << 0x40 << 1008 << 0x0003;
        QTest::newRow("free-running 1011")         << 0x40 << 1011 << 0x0000;
        QTest::newRow("free-running 1012 timeout") << 0x40 << 1012 << 0xFFFF;
        QTest::newRow("free-running 1013 reload")  << 0x40 << 1013 << 0x0004;
        QTest::newRow("one-shot 1006 timeout")     << 0x00 << 1006 << 0xFFFF;
        QTest::newRow("one-shot 1007 counts on")   << 0x00 << 1007 << 0xFFFE;
        // clang-format on
    }

    void timer1CounterAroundTheTimeout() {
        QFETCH(int, acr);
        QFETCH(int, cycle);
        QFETCH(int, counter);
        Via6522 via;
        via.reset();
        via.write(kAcr, static_cast<std::uint8_t>(acr), 0);
        via.write(kT1Low, 0x04, 0);
        via.write(kT1High, 0x00, 1000);
        const auto at = static_cast<std::uint64_t>(cycle);
        const int high = readAt(via, kT1High, at);
        QCOMPARE(high << 8 | readAt(via, kT1Low, at), counter);
    }

    // Which accesses clear a timer's flag: reading its low counter byte or
    // loading it through its high byte; reading the high byte does not.
    void timerFlagClearedBy_data() {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("reg");
        QTest::addColumn<bool>("isWrite");
        QTest::addColumn<bool>("cleared");
        // clang-format off
        QTest::newRow("T1: read low")    << int{ifr::Timer1} << kT1Low  << false << true;
        QTest::newRow("T1: read high")   << int{ifr::Timer1} << kT1High << false << false;
        QTest::newRow("T1: write high")  << int{ifr::Timer1} << kT1High << true  << true;
        QTest::newRow("T1: write low")   << int{ifr::Timer1} << kT1Low  << true  << false;
        QTest::newRow("T2: read low")    << int{ifr::Timer2} << kT2Low  << false << true;
        QTest::newRow("T2: read high")   << int{ifr::Timer2} << kT2High << false << false;
        QTest::newRow("T2: write high")  << int{ifr::Timer2} << kT2High << true  << true;
        QTest::newRow("T2: write low")   << int{ifr::Timer2} << kT2Low  << true  << false;
        // clang-format on
    }

    void timerFlagClearedBy() {
        QFETCH(int, flag);
        QFETCH(int, reg);
        QFETCH(bool, isWrite);
        QFETCH(bool, cleared);
        Via6522 via;
        via.reset();
        const bool t1 = flag == ifr::Timer1;
        via.write(t1 ? kT1Low : kT2Low, 0x10, 0);
        via.write(t1 ? kT1High : kT2High, 0x00, 0);
        QCOMPARE(readAt(via, kIfr, 100) & flag, flag);
        if (isWrite)
            via.write(reg, 0x10, 101);
        else
            readAt(via, reg, 101);
        QCOMPARE(readAt(via, kIfr, 102) & flag, cleared ? 0 : flag);
    }

    void timer1OneShotRaisesPb7Once() {
        Via6522 via;
        via.reset();
        via.write(kAcr, 0x80, 0);
        via.write(kT1Low, 0x10, 0);
        via.write(kT1High, 0x00, 50);
        QVERIFY(!pb7At(via, 67));
        QVERIFY(pb7At(via, 68));
        readAt(via, kT1Low, 69);
        QVERIFY(pb7At(via, 200000));
        QCOMPARE(readAt(via, kIfr, 200000) & ifr::Timer1, 0);
    }

    // Without ACR bit 7, PB7 is an ordinary port line.
    void pb7WithoutTimerIsThePort() {
        Via6522 via;
        via.reset();
        via.write(kDdrb, 0x80, 0);
        via.write(kOrb, 0x00, 0);
        via.write(kT1Low, 0x01, 0);
        via.write(kT1High, 0x00, 0);
        QVERIFY(!pb7At(via, 100));
        via.write(kOrb, 0x80, 101);
        QVERIFY(pb7At(via, 102));
    }

    // IFR bit 7 is set while an enabled flag is; IER bit 7 says set or clear.
    void ifrBit7FollowsIer() {
        Via6522 via;
        via.reset();
        via.write(kT2Low, 0x00, 0);
        via.write(kT2High, 0x00, 0);
        QCOMPARE(readAt(via, kIfr, 10), ifr::Timer2);
        QVERIFY(!via.irq());
        QCOMPARE(readAt(via, kIer, 10), 0x80);
        via.write(kIer, 0xA0, 11);  // set: timer 2
        QCOMPARE(readAt(via, kIer, 12), 0xA0);
        QCOMPARE(readAt(via, kIfr, 12), ifr::Irq | ifr::Timer2);
        QVERIFY(via.irq());
        via.write(kIer, 0xC0, 13);  // set: timer 1, timer 2 stays
        QCOMPARE(readAt(via, kIer, 14), 0xE0);
        via.write(kIer, 0x20, 15);  // clear: timer 2
        QCOMPARE(readAt(via, kIer, 16), 0xC0);
        QCOMPARE(readAt(via, kIfr, 16), ifr::Timer2);
        QVERIFY(!via.irq());
        via.write(kIer, 0xA0, 17);
        via.write(kIfr, ifr::Timer2, 18);  // a 1 written clears the flag
        QCOMPARE(readAt(via, kIfr, 19), 0x00);
        QVERIFY(!via.irq());
    }

    // The shift register's flag: 8 bits at two cycles each under the
    // system clock (ACR mode 6), none while it is off.
    void shiftRegisterFlag_data() {
        QTest::addColumn<int>("acr");
        QTest::addColumn<int>("flagAfter");  // cycles after the write; -1: never
        QTest::newRow("shift out under the clock") << 0x18 << 16;
        QTest::newRow("shift in under the clock") << 0x08 << 16;
        QTest::newRow("shift out under timer 2") << 0x14 << 8 * 2 * (3 + 2);
        QTest::newRow("off") << 0x00 << -1;
        QTest::newRow("free-running") << 0x10 << -1;
    }

    void shiftRegisterFlag() {
        QFETCH(int, acr);
        QFETCH(int, flagAfter);
        Via6522 via;
        via.reset();
        via.write(kT2Low, 0x03, 0);
        via.write(kAcr, static_cast<std::uint8_t>(acr), 0);
        via.write(kShift, 0xA5, 300);
        if (flagAfter < 0) {
            QCOMPARE(readAt(via, kIfr, 100000) & ifr::Shift, 0);
            return;
        }
        QCOMPARE(readAt(via, kIfr, 300 + flagAfter - 1) & ifr::Shift, 0);
        QCOMPARE(readAt(via, kIfr, 300 + flagAfter) & ifr::Shift, ifr::Shift);
        QCOMPARE(readAt(via, kShift, 300 + flagAfter + 1), 0xA5);  // reading clears and starts again
        QCOMPARE(readAt(via, kIfr, 300 + flagAfter + 2) & ifr::Shift, 0);
    }

    void portsMixOutputsAndPins() {
        Via6522 via;
        via.reset();
        via.write(kDdrb, 0x0F, 0);
        via.write(kOrb, 0x5A, 0);
        QCOMPARE(via.read(kOrb, 1, 0x00, 0x30), 0x3A);
        via.write(0x3, 0xF0, 2);  // DDRA
        via.write(0x1, 0xA5, 2);  // ORA
        QCOMPARE(via.read(0x1, 3, 0x0C, 0x00), 0xAC);
        QCOMPARE(via.read(0xF, 3, 0x03, 0x00), 0xA3);
    }
};

QTEST_APPLESS_MAIN(Via6522Test)
#include "via6522_test.moc"
