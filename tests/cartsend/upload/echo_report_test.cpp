// The echo report's counts and the words both senders show.

#include "cartsend/upload/echo_report.h"

#include <QtTest>

#include <utility>
#include <vector>

using namespace cartsend;

namespace {

using Echoes = std::vector<std::pair<int, int>>;  // sent, received, in file order

}  // namespace

// Needed for Echoes to be a QTest data column. The alias also keeps the comma of std::pair<int,
// int> out of the macro, which would read it as two arguments.
Q_DECLARE_METATYPE(Echoes)

class EchoReportTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data() {
        QTest::addColumn<Echoes>("echoes");
        QTest::addColumn<QString>("text");

        Echoes many(32768, {0x11, 0x11});
        // The last bad echo is the last byte of the file, so a count that stops early gives fewer
        // than 7, while the text still has to name 291.
        for (int offset : {291, 300, 4000, 9000, 20000, 32766, 32767})
            many[offset] = {0x3F, 0xBF};
        QTest::newRow("seven of 32768") << many
                                        << "VERIFY ERROR: 7 of 32768 bytes came back different.\n"
                                           "The first was byte 291 (sent 0x3F, received 0xBF).";
        Echoes one(32, {0x00, 0x00});
        one[0] = {0x00, 0xFF};
        QTest::newRow("one of 32, the first") << one
                                              << "VERIFY ERROR: 1 of 32 bytes came back different.\n"
                                                 "It was byte 0 (sent 0x00, received 0xFF).";
        QTest::newRow("a one-byte file") << Echoes{{0xA5, 0x5A}}
                                         << "VERIFY ERROR: 1 of 1 byte came back different.\n"
                                            "It was byte 0 (sent 0xA5, received 0x5A).";
        QTest::newRow("all of two") << Echoes{{1, 2}, {3, 4}}
                                    << "VERIFY ERROR: 2 of 2 bytes came back different.\n"
                                       "The first was byte 0 (sent 0x01, received 0x02).";
        QTest::newRow("clean") << Echoes(500, {7, 7}) << "All 500 echoes matched.";
        QTest::newRow("clean, one byte") << Echoes{{7, 7}} << "The echo matched.";
        QTest::newRow("empty file") << Echoes() << "No data bytes, so no echoes to compare.";
    }

    void texts() {
        QFETCH(Echoes, echoes);
        QFETCH(QString, text);
        EchoReport report;
        for (const auto& [sent, received] : echoes)
            report.add(static_cast<std::uint8_t>(sent), static_cast<std::uint8_t>(received));
        QCOMPARE(report.bytes(), static_cast<std::int64_t>(echoes.size()));
        // clean() picks the function that is asked, so a wrong clean() shows up as the wrong
        // sentence.
        const std::string shown = report.clean() ? echoesMatchedText(report) : verifyErrorText(report);
        QCOMPARE(QString::fromStdString(shown), text);
    }

    void keepsTheFirstMismatchesAndCountsAll() {
        EchoReport report;
        // Every tenth echo, from 3 to 93, has all its bits flipped: 10 mismatches in 100 bytes.
        for (int i = 0; i < 100; ++i)
            report.add(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i % 10 == 3 ? ~i : i));
        QCOMPARE(report.mismatchCount(), 10);
        // The list is capped while the count above is not, so the two are checked apart.
        QCOMPARE(report.mismatches().size(), EchoReport::kKeptMismatches);
        for (std::size_t k = 0; k < report.mismatches().size(); ++k) {
            const EchoMismatch& m = report.mismatches()[k];
            // The kept ones must be the earliest, in file order: for k = 2 the offset is 23, sent
            // 0x17, received 0xE8.
            const int offset = static_cast<int>(10 * k + 3);
            QCOMPARE(m, (EchoMismatch{offset, static_cast<std::uint8_t>(offset),
                                      static_cast<std::uint8_t>(~offset)}));
        }
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(EchoReportTest)
#include "echo_report_test.moc"
