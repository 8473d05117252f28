#include "romfix/machine/compare_run.h"
#include "romfix/machine/console.h"
#include "romfix/machine/system_rom.h"
#include "tests/support/romfix_fixtures.h"
#include "tests/support/stand_in_system_rom.h"

#include <QtTest>

#include <variant>

using namespace romfix::machine;
using namespace romfix::testing;

namespace {

std::span<const std::uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

SystemRom standInRom() {
    static const QByteArray file = standInSystemRom8k();
    auto loaded = systemRomFromBytes(asBytes(file));
    if (!std::holds_alternative<SystemRom>(loaded))
        qFatal("the stand-in system ROM did not load");
    return std::get<SystemRom>(loaded);
}

}  // namespace

class CompareRunTest : public QObject {
    Q_OBJECT

private slots:
    // The patched side's frame never reaches the frame wait: the difference
    // names where it stands, not the frame wait it never entered.
    void patchedSideThatNeverEndsItsFrame_data() {
        QTest::addColumn<QByteArray>("appended");  // at $0014, behind the original's 20 bytes
        QTest::addColumn<int>("patchedAt");
        // NOP at $0014, then BRA at $0015 with offset -2: $0017 - 2 = $0015, so it branches to
        // itself.
        QTest::newRow("a loop in the appended routine") << hex("12 20 FE") << 0x0015;
        QTest::newRow("an undefined opcode there") << hex("12 01") << 0x0015;
    }

    void patchedSideThatNeverEndsItsFrame() {
        QFETCH(QByteArray, appended);
        QFETCH(int, patchedAt);
        const QByteArray original =
            cartridge(hex("BD F1 92"     // 000E  JSR $F192
                          "7C C8 80"));  // 0011  INC $C880
        QByteArray patched = original + appended;
        // The operand of the JSR at $000E fills offsets $0F and $10, high byte first.
        patched[0x0F] = 0x00;  // 000E  JSR $0014
        patched[0x10] = 0x14;
        const Comparison comparison =
            compareRuns(asBytes(original), asBytes(patched), standInRom(), 1, false);
        QVERIFY(comparison.difference.has_value());
        const Difference& d = *comparison.difference;
        QCOMPARE(d.kind, Difference::Kind::Instruction);
        QCOMPARE(d.frame, 1u);
        QCOMPARE(d.original, kFrameWaitAddress);
        QCOMPARE(d.patched, patchedAt);
    }
};

QTEST_APPLESS_MAIN(CompareRunTest)
#include "compare_run_test.moc"
