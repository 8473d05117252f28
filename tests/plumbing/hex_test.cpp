// Hex digits as listings and digests print them.

#include "plumbing/hex.h"

#include <QtTest>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Pins the exact text of the hex formatters: digit count, letter case and separators. The rows of
// numbers_data() feed numbers(), which sends each value through both hex() and appendHex(), so the
// two have to agree. The other slots need no table and compare literal results, spaced capitals
// for hexBytes() and unbroken small letters for hexDigest().
class HexTest : public QObject {
    Q_OBJECT

private slots:
    void numbers_data() {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded") << quint32(0x9) << 2 << "09";
        QTest::newRow("address") << quint32(0xF14C) << 4 << "F14C";
        // Four digits hold 16 bits, so 0x12345 keeps 0x2345 and loses its leading 1.
        QTest::newRow("higher digits cut") << quint32(0x12345) << 4 << "2345";
        QTest::newRow("full width") << quint32(0xDEADBEEF) << 8 << "DEADBEEF";
    }

    void numbers() {
        QFETCH(quint32, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(plumbing::hex(value, digits)), text);
        // The "$" is there first, so the row for 0x9 must end as "$09": text already in the string
        // stays.
        std::string out = "$";
        plumbing::appendHex(out, value, digits);
        QCOMPARE(QString::fromStdString(out), "$" + text);
    }

    void bytes() {
        const std::vector<std::uint8_t> site{0xCC, 0x9F, 0x00};
        QCOMPARE(plumbing::hexBytes(site), std::string("CC 9F 00"));
        QCOMPARE(plumbing::hexBytes({}), std::string());
        QCOMPARE(plumbing::hexDigest(site), std::string("cc9f00"));
    }

    // Most significant first, zero-padded: the CRC-32 of "123456789".
    void checkValue() {
        QCOMPARE(plumbing::hexDigest(std::uint32_t{0xCBF43926}), std::string("cbf43926"));
        QCOMPARE(plumbing::hexDigest(std::uint32_t{0x0000ABCD}), std::string("0000abcd"));
    }
};

QTEST_GUILESS_MAIN(HexTest)
#include "hex_test.moc"
