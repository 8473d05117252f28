// What cartsend-cli prints of a transfer's progress on standard error.

#include "cartsend/cli/console_progress.h"

#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace cartsend::cli;

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The whole of a transfer of `total` bytes as the progress tells it, with
// `sentBeforeFailure` bytes sent when the transfer ends early (-1: it does not).
QByteArray printed(bool terminal, qint64 total, qint64 sentBeforeFailure = -1) {
    File out(std::tmpfile(), &std::fclose);
    const volatile std::sig_atomic_t noSignal = 0;
    ConsoleProgress progress(terminal, out.get(), noSignal);
    const qint64 last = sentBeforeFailure < 0 ? total : sentBeforeFailure;
    for (qint64 done = 0; done <= last; ++done)
        if (!progress.sent(done, total, 0))
            return "stopped";
    progress.finish();
    std::rewind(out.get());
    QByteArray text;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, out.get()))
        text.append(buffer, static_cast<qsizetype>(count));
    return text;
}

}  // namespace

class ConsoleProgressTest : public QObject {
    Q_OBJECT

private slots:
    void oneLinePerTenth_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("percents");
        QTest::addColumn<QList<qint64>>("counts");
        const QList<int> tenths{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
        // clang-format off
        QTest::newRow("1 byte")     << qint64(1)    << QList<int>{100}      << QList<qint64>{1};
        QTest::newRow("2 bytes")    << qint64(2)    << QList<int>{50, 100}  << QList<qint64>{1, 2};
        QTest::newRow("9 bytes")    << qint64(9)    << QList<int>{11, 22, 33, 44, 55, 66, 77, 88, 100}
                                    << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("10 bytes")   << qint64(10)   << tenths << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("11 bytes")   << qint64(11)   << QList<int>{18, 27, 36, 45, 54, 63, 72, 81, 90, 100}
                                    << QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("100 bytes")  << qint64(100)  << tenths
                                    << QList<qint64>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
        QTest::newRow("1000 bytes") << qint64(1000) << tenths
                                    << QList<qint64>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
        QTest::newRow("4097 bytes") << qint64(4097) << tenths
                                    << QList<qint64>{410, 820, 1230, 1639, 2049, 2459, 2868, 3278, 3688, 4097};
        // clang-format on
    }

    // Written to a file or pipe: a line as each tenth of the file is
    // reached, each once, and the last says 100% with the rate.
    void oneLinePerTenth() {
        QFETCH(qint64, size);
        QFETCH(QList<int>, percents);
        QFETCH(QList<qint64>, counts);
        const QByteArray text = printed(false, size);
        QVERIFY2(text.endsWith(" KiB/s\n"), text.constData());
        QList<QByteArray> lines = text.chopped(1).split('\n');
        QCOMPARE(lines.size(), percents.size());
        const QRegularExpression last(R"(^100%  (\d+)/(\d+) bytes  \d+\.\d KiB/s$)");
        QVERIFY2(last.match(QString::fromLatin1(lines.last())).hasMatch(), lines.last().constData());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray expected = QByteArray::number(percents[i]).rightJustified(3) + "%  " +
                                  QByteArray::number(counts[i]) + '/' + QByteArray::number(size) + " bytes";
            QVERIFY2(lines[i].startsWith(expected), lines[i].constData());
            if (i + 1 < lines.size())
                QCOMPARE(lines[i], expected);
        }
    }

    // A transfer that fails part way stops at the last tenth reached: no
    // line claims more than was sent.
    void failedTransferStopsAtTheLastTenth() {
        const QByteArray text = printed(false, 1000, 250);
        QCOMPARE(text, QByteArray(" 10%  100/1000 bytes\n 20%  200/1000 bytes\n"));
    }

    // On a terminal the bar is redrawn in place; a whole transfer ends at
    // 100% on one finished line, a small file too.
    void terminalBarEndsAtAHundred_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("11 bytes") << qint64(11);
        QTest::newRow("1000 bytes") << qint64(1000);
    }

    void terminalBarEndsAtAHundred() {
        QFETCH(qint64, size);
        const QByteArray text = printed(true, size);
        QVERIFY2(text.endsWith("\033[K\n") && text.count('\n') == 1, text.constData());
        const QByteArray lastDraw = text.mid(text.lastIndexOf('\r'));
        const QByteArray expected = "] 100%  " + QByteArray::number(size) + '/' + QByteArray::number(size);
        QVERIFY2(lastDraw.contains("\r[" + QByteArray(30, '#') + expected), lastDraw.constData());
    }

    void emptyFilePrintsNothing() {
        QCOMPARE(printed(false, 0), QByteArray());
        QCOMPARE(printed(true, 0), QByteArray());
    }
};

QTEST_APPLESS_MAIN(ConsoleProgressTest)
#include "console_progress_test.moc"
