/*
 * Checks three readers of a cartridge image: the signature and size test, the header text, and the
 * title list that starts at offset 13. Most checks are tables, where a _data slot adds rows and
 * the slot of the same name runs once per row. The title list tests put headerStart(), which is 13
 * bytes long, in front of the list bytes, so the expected offsets count from the start of the
 * image. A list that runs off the image must set overrun and leave title, entries and header end
 * empty or zero.
 */
#include "romfix/image/cartridge_image.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

using namespace romfix;
using namespace romfix::testing;

class CartridgeImageTest : public QObject {
    Q_OBJECT

private slots:
    void signatureAndSize_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        const QByteArray sig = "g GCE ";
        // clang-format off
        QTest::newRow("empty file")            << QByteArray()                    << false;
        QTest::newRow("1 byte")                << sig.left(1)                     << false;
        QTest::newRow("5 bytes")               << sig.left(5)                     << false;
        // The six signature bytes are enough: validity does not depend on a year or a title list
        // being there.
        QTest::newRow("signature only")        << sig                             << true;
        QTest::newRow("upper-case first")      << QByteArray("G GCE 1983")        << false;
        QTest::newRow("lower-case gce")        << QByteArray("g gce 1983")        << false;
        QTest::newRow("no blank in sixth")     << QByteArray("g GCE1983 ")        << false;
        QTest::newRow("leading blank")         << QByteArray(" g GCE 1983")       << false;
        QTest::newRow("full header")           << cartridge(hex("BD F1 4C"))      << true;
        // The size limit is inclusive: 32768 bytes pass and one more fails.
        QTest::newRow("32768 bytes")           << padded(cartridge({}), 32768)    << true;
        QTest::newRow("32769 bytes")           << padded(cartridge({}), 32769)    << false;
        // clang-format on
    }

    void signatureAndSize() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(isValidImage(toImage(bytes)), valid);
    }

    void headerText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        // clang-format off
        QTest::newRow("full header")  << cartridge(hex("86 9F"))          << QByteArray("g GCE 1983");
        QTest::newRow("10 bytes")     << QByteArray("g GCE 1983")         << QByteArray("g GCE 1983");
        QTest::newRow("7 bytes")      << QByteArray("g GCE 1")            << QByteArray("g GCE 1");
        // The explicit lengths keep the NUL byte, at which a plain C string would end. The text is
        // cut after ten bytes, so "rest" is dropped, while high bytes and NUL come through
        // unchanged.
        QTest::newRow("high bytes")   << QByteArray("g GCE \xFF\x80\x00\x41rest", 14)
                                      << QByteArray("g GCE \xFF\x80\x00\x41", 10);
        // clang-format on
    }

    void headerText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        // The qualification is needed: inside this class, plain headerText would find the test
        // slot and hide the function under test.
        const std::string result = romfix::headerText(toImage(bytes));
        QCOMPARE(QByteArray(result.data(), qsizetype(result.size())), text);
    }

    void titleList_data() {
        QTest::addColumn<QByteArray>("list");  // bytes from offset 13 to the end of the image
        QTest::addColumn<bool>("overrun");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<int>("headerEnd");
        // clang-format off
        QTest::newRow("empty list")        << hex("00")                             << false << QByteArray()             << 14;
        QTest::newRow("empty list, code")  << hex("00 BD F1 4C")                    << false << QByteArray()             << 14;
        // The entry's four parameter bytes are at 13 to 16, the text at 17 to 19, its terminator
        // at 20 and the list end at 21, so the header ends at 22. Each text adds a "\r" to the
        // title.
        QTest::newRow("ABC")               << hex("F8 50 20 D8 41 42 43 80 00")     << false << QByteArray("ABC\r")      << 22;
        // The second entry starts at 21 and its FF terminator is at 27. The 00 at 28 closes the
        // list, and the 12 behind it is already outside the header.
        QTest::newRow("two entries")       << hex("F8 50 20 D8 41 42 43 80 FC 60 20 D0 44 45 FF 00 12")
                                           << false << QByteArray("ABC\rDE\r") << 29;
        QTest::newRow("empty text")        << hex("01 02 03 04 80 00")              << false << QByteArray("\r")         << 19;
        QTest::newRow("NUL inside text")   << hex("F8 50 20 D8 41 00 42 80 00")     << false << QByteArray("A\0B\r", 4)  << 22;
        // A zero closes the list only where an entry would start. Here it stands at 17, behind the
        // parameters, and is text.
        QTest::newRow("NUL as first text") << hex("F8 50 20 D8 00 80 00")           << false << QByteArray("\0\r", 2)    << 20;
        QTest::newRow("7F is text")        << hex("F8 50 20 D8 7F 81 00")           << false << QByteArray("\x7F\r")     << 20;
        // The 00, FF and 80 among the parameters neither close the list nor end a text, since
        // those four bytes are passed over by count.
        QTest::newRow("params not read")   << hex("01 00 FF 80 41 80 00")           << false << QByteArray("A\r")        << 20;
        QTest::newRow("13-byte image")     << QByteArray()                          << true  << QByteArray()             << 0;
        QTest::newRow("params cut off")    << hex("F8 50 20")                       << true  << QByteArray()             << 0;
        QTest::newRow("no text byte")      << hex("F8 50 20 D8")                    << true  << QByteArray()             << 0;
        QTest::newRow("text to the end")   << hex("F8 50 20 D8 41 42 43")           << true  << QByteArray()             << 0;
        // The entry itself is complete, but the image ends at the place where the next entry or
        // the closing zero should be. The text already read is not returned.
        QTest::newRow("list not closed")   << hex("F8 50 20 D8 41 42 43 80")        << true  << QByteArray()             << 0;
        // clang-format on
    }

    void titleList() {
        QFETCH(QByteArray, list);
        QFETCH(bool, overrun);
        QFETCH(QByteArray, title);
        QFETCH(int, headerEnd);
        const TitleList result = readTitleList(toImage(headerStart() + list));
        QCOMPARE(result.overrun, overrun);
        QCOMPARE(QByteArray(result.title.data(), qsizetype(result.title.size())), title);
        QCOMPARE(int(result.headerEnd), headerEnd);
    }

    // The entries' places, as the listing lists them field by field.
    void titleEntryPlaces() {
        // The second entry has an empty text: its parameters fill 21 to 24, so textEnd is 25, the
        // offset of the FF terminator itself.
        const TitleList two = readTitleList(
            toImage(headerStart() + hex("F8 50 20 D8 41 42 43 80 FC 60 20 D0 FF 00")));  // "ABC", ""
        QCOMPARE(two.entries.size(), std::size_t(2));
        QCOMPARE(two.entries[0].offset, 13);
        QCOMPARE(two.entries[0].textEnd, 20);
        QCOMPARE(two.entries[1].offset, 21);
        QCOMPARE(two.entries[1].textEnd, 25);
        QVERIFY(readTitleList(toImage(headerStart() + hex("00"))).entries.empty());
        QVERIFY(readTitleList(toImage(headerStart() + hex("F8 50 20 D8 41 80"))).entries.empty());  // overrun
    }

    // Every terminator value from 0x80 to 0xFF ends a text.
    void everyHighByteEndsAText() {
        // The counter has to be an int: an 8-bit one would wrap from 0xFF to 0 and the loop would
        // not end.
        for (int terminator = 0x80; terminator <= 0xFF; ++terminator) {
            QByteArray list = hex("F8 50 20 D8 41");
            list.append(char(terminator));
            list.append('\0');
            const TitleList result = readTitleList(toImage(headerStart() + list));
            // Names the terminator in hex on failure, as this loop has no row names to tell the
            // values apart.
            QVERIFY2(!result.overrun, qPrintable(QString::number(terminator, 16)));
            QCOMPARE(result.title, std::string("A\r"));
            // Four parameter bytes, one text byte, the terminator and the closing zero make seven
            // bytes from 13, so the header ends at 20.
            QCOMPARE(int(result.headerEnd), 20);
        }
    }
};

QTEST_GUILESS_MAIN(CartridgeImageTest)
#include "cartridge_image_test.moc"
