/*
 * Checks how a text trace of executed instructions becomes a sorted list of addresses inside the
 * image, each kept once, and how the first malformed line is reported. Each row of the table goes
 * through `readTraceLog` whole and then through a `TraceLogReader` in pieces of several sizes, and
 * both must give the same result. A reader takes `add` calls until one returns false, and `finish`
 * then hands over the result, bad line included. A bad line leaves no addresses, not even those
 * read before it.
 */
#include "romfix/disasm/trace_log.h"

#include <QtTest>

using namespace romfix::disasm;

class TraceLogTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QList<int>>("addresses");  // for an image of 0x100 bytes
        // Counted from 1 with blank lines included; 0 means the whole log was accepted.
        QTest::addColumn<int>("badLine");
        // clang-format off
        QTest::newRow("instructions")        << QByteArray("0010: LDA #$9F\n0012: STA $D002\n")      << QList<int>{0x10, 0x12} << 0;
        QTest::newRow("lower case, blanks")  << QByteArray("  00ab:\tnop  \r\n")                    << QList<int>{0xAB}       << 0;
        QTest::newRow("sorted, once each")   << QByteArray("0020: RTS\n0010: BSR $0020\n0020: RTS\n") << QList<int>{0x10, 0x20} << 0;
        QTest::newRow("loop count, empty")   << QByteArray("0010: BRA $0010\n\n   (loops for 99 instructions)\n")
                                             << QList<int>{0x10} << 0;
        // F192 and 0100 are well-formed and so no error, but an image of 0x100 bytes ends at 00FF,
        // so only that address is kept.
        QTest::newRow("outside the image")   << QByteArray("F192: JSR $F1AA\n0100: RTS\n00FF: RTS\n") << QList<int>{0xFF}       << 0;
        QTest::newRow("no last newline")     << QByteArray("0010: RTS")                              << QList<int>{0x10}       << 0;
        QTest::newRow("empty")               << QByteArray()                                         << QList<int>{}           << 0;
        QTest::newRow("registers line")      << QByteArray("0010: RTS\nA=00 B=00 X=0000\n")          << QList<int>{}           << 2;
        QTest::newRow("three digits")        << QByteArray("010: RTS\n")                             << QList<int>{}           << 1;
        QTest::newRow("no mnemonic")         << QByteArray("0010:\n")                                << QList<int>{}           << 1;
        QTest::newRow("no blank")            << QByteArray("0010:RTS\n")                             << QList<int>{}           << 1;
        QTest::newRow("not hex")             << QByteArray("00G0: RTS\n")                            << QList<int>{}           << 1;
        QTest::newRow("parentheses, no number") << QByteArray("0010: RTS\n(loops)\n")                << QList<int>{}           << 2;
        QTest::newRow("first bad line named") << QByteArray("0010: RTS\n\nx\ny\n")                   << QList<int>{}           << 3;
        // The text before the filler is 11 characters, so 11 + 4085 = 4096, the longest line
        // taken; the newline does not count. One more `c` in the next row makes 4097.
        QTest::newRow("longest line")        << "0010: RTS ;" + QByteArray(4085, 'c') + "\n0012: RTS\n"   << QList<int>{0x10, 0x12} << 0;
        QTest::newRow("line too long")       << "0010: RTS\n0012: RTS ;" + QByteArray(4086, 'c') + "\n"   << QList<int>{}           << 2;
        QTest::newRow("last line too long")  << "0010: RTS\n0012: RTS ;" + QByteArray(9000, 'c')          << QList<int>{}           << 2;
        // clang-format on
    }

    void lines() {
        QFETCH(QByteArray, log);
        QFETCH(QList<int>, addresses);
        QFETCH(int, badLine);
        const TraceLog read = readTraceLog(std::string_view(log.constData(), std::size_t(log.size())), 0x100);
        QCOMPARE(int(read.badLine), badLine);
        // The length test alone is not enough: the longest-line row has over 4096 bytes in all,
        // yet no line too long. Only the two rows with an overlong second line meet both
        // conditions.
        QCOMPARE(read.lineTooLong, log.size() > 4096 && badLine == 2);
        QCOMPARE(QList<int>(read.addresses.begin(), read.addresses.end()), addresses);

        // The same log in pieces that end anywhere in a line, as a file is read.
        for (const qsizetype pieceSize : {1, 2, 5, 4096, 4097}) {
            TraceLogReader reader(0x100);
            for (qsizetype at = 0; at < log.size(); at += pieceSize)
                if (!reader.add(std::string_view(log.constData() + at,
                                                 std::size_t(std::min(pieceSize, log.size() - at)))))
                    break;
            // `finish` also takes a last line with no newline behind it, and it is called after a
            // refused piece too, where it still reports the bad line.
            const TraceLog pieces = reader.finish();
            QCOMPARE(int(pieces.badLine), badLine);
            QCOMPARE(pieces.lineTooLong, read.lineTooLong);
            QCOMPARE(QList<int>(pieces.addresses.begin(), pieces.addresses.end()), addresses);
        }
    }

    // Nothing behind the first bad line is read: a later piece is refused.
    void stopsAtTheFirstBadLine() {
        TraceLogReader reader(0x100);
        QVERIFY(reader.add("0010: RTS\n"));
        QVERIFY(!reader.add("PC=0012\n0014: RTS\n"));
        QVERIFY(!reader.add("0020: RTS\n"));
        const TraceLog read = reader.finish();
        QCOMPARE(int(read.badLine), 2);
        QVERIFY(read.addresses.empty());
    }
};

QTEST_APPLESS_MAIN(TraceLogTest)
#include "trace_log_test.moc"
