// Names and text made safe for a terminal, and the UTF-8 check.

#include "plumbing/terminal_text.h"

#include <QtTest>

#include <string>

// Checks which bytes are shown as \xNN and which pass unchanged, for names taken as UTF-8 and for
// text where each byte is one character, and checks the UTF-8 validator by itself. Each _data slot
// fills the table for the slot of the same name, which makes one call per row. The columns are
// QByteArray because the rows hold NULs and malformed UTF-8, which a QString would not carry
// through unchanged.
class TerminalTextTest : public QObject {
    Q_OBJECT

private slots:
    void escapeName_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        // clang-format off
        QTest::newRow("plain ASCII")         << QByteArray("roms/Mine Storm.bin") << QByteArray("roms/Mine Storm.bin");
        // One character each of two, three and four bytes.
        QTest::newRow("UTF-8 kept")          << QByteArray("sp\xc3\xa9l \xe2\x82\xac \xf0\x9f\x8e\xae") << QByteArray("sp\xc3\xa9l \xe2\x82\xac \xf0\x9f\x8e\xae");
        QTest::newRow("C0 controls")         << QByteArray("a\x1b[2Jb\n")  << QByteArray("a\\x1B[2Jb\\x0A");
        // The length is given because the constructor would otherwise stop at the NUL and leave
        // just "a".
        QTest::newRow("NUL")                 << QByteArray("a\0b", 3)         << QByteArray("a\\x00b");
        QTest::newRow("DEL")                 << QByteArray("a\x7f")           << QByteArray("a\\x7F");
        // C2 9B is well-formed UTF-8 for the control U+009B, so both of its bytes are escaped. The
        // literal is split because "\x9bb" would be read as one longer hex escape.
        QTest::newRow("C1 control")          << QByteArray("a\xc2\x9b" "b")   << QByteArray("a\\xC2\\x9Bb");
        // Escaping the backslash keeps the output unambiguous: a name that really contains the
        // four characters \x41 cannot look like an escaped byte.
        QTest::newRow("backslash")           << QByteArray("a\\x41")          << QByteArray("a\\x5Cx41");
        QTest::newRow("stray byte")          << QByteArray("a\xff.bin")       << QByteArray("a\\xFF.bin");
        QTest::newRow("continuation alone")  << QByteArray("\x80")            << QByteArray("\\x80");
        // C0 AF would decode to 0x2F, a slash, which has a one-byte form; the longer form is
        // malformed.
        QTest::newRow("overlong slash")      << QByteArray("\xc0\xaf")        << QByteArray("\\xC0\\xAF");
        QTest::newRow("overlong 3 bytes")    << QByteArray("\xe0\x80\xaf")    << QByteArray("\\xE0\\x80\\xAF");
        // ED A0 80 would be U+D800, the first surrogate, which UTF-8 does not allow.
        QTest::newRow("surrogate")           << QByteArray("\xed\xa0\x80")    << QByteArray("\\xED\\xA0\\x80");
        // One past the last code point: these bytes would be U+110000.
        QTest::newRow("past U+10FFFF")       << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xF4\\x90\\x80\\x80");
        // The first two of the euro sign's three bytes. Each is escaped and the "a" before them
        // stays.
        QTest::newRow("cut short")           << QByteArray("a\xe2\x82")       << QByteArray("a\\xE2\\x82");
        QTest::newRow("line separator")      << QByteArray("a\xe2\x80\xa8" "b") << QByteArray("a\\xE2\\x80\\xA8b");
        QTest::newRow("paragraph separator") << QByteArray("\xe2\x80\xa9")    << QByteArray("\\xE2\\x80\\xA9");
        QTest::newRow("LRE U+202A")          << QByteArray("\xe2\x80\xaa")    << QByteArray("\\xE2\\x80\\xAA");
        // After this character a terminal may draw the rest from right to left, so "gpj.bin" would
        // look like "nib.jpg".
        QTest::newRow("RLO U+202E")          << QByteArray("x\xe2\x80\xaegpj.bin") << QByteArray("x\\xE2\\x80\\xAEgpj.bin");
        QTest::newRow("LRI U+2066")          << QByteArray("\xe2\x81\xa6")    << QByteArray("\\xE2\\x81\\xA6");
        QTest::newRow("PDI U+2069")          << QByteArray("\xe2\x81\xa9")    << QByteArray("\\xE2\\x81\\xA9");
        // U+2027, U+202F, U+2065 and U+206A lie just outside the escaped ranges U+2028 to U+202E
        // and U+2066 to U+2069.
        QTest::newRow("neighbours kept")     << QByteArray("\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa")
                                             << QByteArray("\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa");
        // clang-format on
    }

    void escapeName() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(plumbing::escapeName(name.toStdString())), shown);
    }

    void isValidUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ASCII with NUL") << QByteArray("a\0b", 3) << true;
        // The highest character of each length: U+007F, U+07FF, U+FFFF and U+10FFFF.
        QTest::newRow("all lengths") << QByteArray("\x7f\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf") << true;
        QTest::newRow("separators are UTF-8") << QByteArray("\xe2\x80\xa8") << true;
        QTest::newRow("stray byte") << QByteArray("a\xfe") << false;
        QTest::newRow("overlong") << QByteArray("\xc1\xbf") << false;
        // Would be U+FFFF, which fits in three bytes.
        QTest::newRow("overlong 4 bytes") << QByteArray("\xf0\x8f\xbf\xbf") << false;
        QTest::newRow("surrogate") << QByteArray("\xed\xbf\xbf") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        // An "a" stands where the third byte is due. It has its own literal because "a" is also a
        // hex digit.
        QTest::newRow("missing continuation") << QByteArray(
                                                     "\xe2\x82"
                                                     "a")
                                              << false;
    }

    void isValidUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(plumbing::isValidUtf8(bytes.toStdString()), valid);
    }

    // Each byte is a character: only controls and the backslash change.
    void escapeControlBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("printable") << QByteArray("g GCE 1983") << QByteArray("g GCE 1983");
        // 0x80 to 0x9F are controls when each byte is a character; 0x9F is the last one escaped
        // and 0xA0 the first one kept.
        QTest::newRow("controls") << QByteArray("\x1b\x7f\x80\x9f", 4) << QByteArray("\\x1B\\x7F\\x80\\x9F");
        QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\x5Cb");
        QTest::newRow("Latin-1 kept") << QByteArray("\xa0\xe9\xff") << QByteArray("\xa0\xe9\xff");
    }

    void escapeControlBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(plumbing::escapeControlBytes(bytes.toStdString())), shown);
    }
};

QTEST_GUILESS_MAIN(TerminalTextTest)
#include "terminal_text_test.moc"
