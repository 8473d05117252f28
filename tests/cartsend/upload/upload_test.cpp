// The transfer loop through the real serial port, against the virtual
// cartridge on a pseudo-terminal.

#include "cartsend/upload/upload.h"
#include "cartsend/upload/qt_serial_port.h"
#include "tests/cartsend/upload/recording_view.h"
#include "tests/support/cartsend_fixtures.h"
#include "tests/support/virtual_cartridge.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

using namespace cartsend;
using namespace cartsend::testing;
using namespace std::chrono_literals;

namespace {

// A virtual cartridge with the real port opened on its line.
struct Bench {
    explicit Bench(CartridgeFaults faults = {}, int timeoutMs = 1000)
        : cartridge(std::move(faults)), port(timeoutMs) {
        cartridge.start();
        port.setDeviceName(cartridge.devicePath());
        port.open();
    }
    VirtualCartridge cartridge;
    QtSerialPort port;
};

}  // namespace

Q_DECLARE_METATYPE(std::set<std::size_t>)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(cartsend::UploadOutcome)

class UploadTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    std::filesystem::path writeFile(const char* name, const QByteArray& content) {
        return cartsend::testing::writeFile(m_dir, name, content).toStdString();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void threeBytesGoOutInProtocolOrder() {
        Bench bench;
        RecordingView view;
        upload(writeFile("three.bin", QByteArray::fromHex("010203")), bench.port, view);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("40 01 40 02 40 03 79"));
        QVERIFY(!bench.cartridge.sentBeforeEcho());
        const std::vector<std::string> expected{"begin",       "pump", "pump",        "progress 1", "pump",
                                                "progress 34", "pump", "progress 67", "end"};
        QCOMPARE(view.log, expected);
    }

    void emptyFileSendsOnlyTheEndByte() {
        Bench bench;
        RecordingView view;
        upload(writeFile("empty.bin", {}), bench.port, view);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("79"));
        const std::vector<std::string> expected{"begin", "pump", "end"};
        QCOMPARE(view.log, expected);
    }

    void progressEndsAtTheSizesValue_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("last");
        // clang-format off
        QTest::newRow("1 byte")     << 1    << 1;
        QTest::newRow("2 bytes")    << 2    << 51;
        QTest::newRow("50 bytes")   << 50   << 99;
        QTest::newRow("1000 bytes") << 1000 << 100;
        // clang-format on
    }

    void progressEndsAtTheSizesValue() {
        QFETCH(int, size);
        QFETCH(int, last);
        QByteArray content(size, '\0');
        for (int i = 0; i < size; ++i)
            content[i] = static_cast<char>(i * 7 + 3);
        Bench bench;
        RecordingView view;
        upload(writeFile("progress.bin", content), bench.port, view);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.payload()), content);
        QCOMPARE(view.values.size(), static_cast<std::size_t>(size));
        QCOMPARE(view.values.front(), 1);
        QCOMPARE(view.values.back(), last);
        for (std::size_t i = 1; i < view.values.size(); ++i)
            QVERIFY(view.values[i] >= view.values[i - 1] && view.values[i] <= 100);
        QCOMPARE(view.verifyFailures, 0);
    }

    void badEchoesAreReportedAndTheTransferGoesOn_data() {
        QTest::addColumn<std::set<std::size_t>>("corrupt");
        // clang-format off
        QTest::newRow("first byte")        << std::set<std::size_t>{0};
        QTest::newRow("last byte")         << std::set<std::size_t>{4};
        QTest::newRow("first and middle")  << std::set<std::size_t>{0, 2};
        // clang-format on
    }

    void badEchoesAreReportedAndTheTransferGoesOn() {
        QFETCH(std::set<std::size_t>, corrupt);
        const QByteArray content = QByteArray::fromHex("11 22 33 44 55");
        Bench bench(CartridgeFaults{corrupt, {}, {}, false});
        RecordingView view;
        const UploadResult result = upload(writeFile("corrupt.bin", content), bench.port, view);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.payload()), content);
        QCOMPARE(view.verifyFailures, static_cast<int>(corrupt.size()));
        QCOMPARE(view.values.size(), std::size_t{5});
        QCOMPARE(view.log.back(), std::string("end"));

        // The result tells which bytes came back different, and as what.
        QCOMPARE(result.outcome, UploadOutcome::Sent);
        QCOMPARE(result.echoes.bytes(), 5);
        QCOMPARE(result.echoes.mismatchCount(), static_cast<std::int64_t>(corrupt.size()));
        std::vector<EchoMismatch> expected;
        for (std::size_t offset : corrupt) {
            const auto sent = static_cast<std::uint8_t>(content[static_cast<qsizetype>(offset)]);
            expected.push_back({static_cast<std::int64_t>(offset), sent, static_cast<std::uint8_t>(~sent)});
        }
        QVERIFY(result.echoes.mismatches() == expected);
    }

    // The size is read again on every step: bytes appended while the
    // transfer runs are sent too.
    void aFileThatGrowsIsSentToItsNewEnd() {
        const auto path = writeFile("growing.bin", QByteArray::fromHex("01 02"));
        Bench bench;
        RecordingView view;
        view.onPump = [&](int pump) {
            if (pump == 2)
                std::ofstream(path, std::ios::binary | std::ios::app).write("\x03\x04", 2);
        };
        upload(path, bench.port, view);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("40 01 40 02 40 03 40 04 79"));
        const std::vector<int> expected{1, 26, 51, 76};
        QCOMPARE(view.values, expected);
    }

    void silentCartridgeTimesOutWithoutTheEndByte() {
        Bench bench(CartridgeFaults{{}, 2, {}, false}, 300);
        RecordingView view;
        try {
            upload(writeFile("silent.bin", QByteArray::fromHex("01 02 03 04")), bench.port, view);
            QFAIL("the transfer ended without an error");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()), std::string(kTimeoutText));
        }
        QCOMPARE(view.log.back(), std::string("end"));
        QCOMPARE(view.values, (std::vector<int>{1, 26}));
        // Give a wrongly sent end byte time to arrive before looking.
        QVERIFY(!bench.cartridge.waitForEnd(300ms));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("40 01 40 02 40 03"));
    }

    void hangUpGivesOneErrorAndClosesThePort() {
        Bench bench(CartridgeFaults{{}, {}, 3, false});
        RecordingView view;
        int errors = 0;
        std::string text;
        try {
            upload(writeFile("hangup.bin", QByteArray(10, 'x')), bench.port, view);
        } catch (const SerialError& error) {
            ++errors;
            text = error.what();
        }
        QCOMPARE(errors, 1);
        QCOMPARE(text, std::string(std::strerror(EIO)));
        QVERIFY(!bench.port.isOpen());
        QCOMPARE(view.log.back(), std::string("end"));
        QCOMPARE(view.values, (std::vector<int>{1, 11, 21}));
        // The event loop brings no second report of the same failure.
        QCoreApplication::processEvents();
        try {
            bench.port.writeByte(0x79);
            QFAIL("write on a closed port succeeded");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()), std::string(kClosedPortText));
        }
    }

    void closedPortFailsAtTheFirstWrite_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::vector<std::string>>("log");
        QTest::newRow("empty file") << QByteArray() << std::vector<std::string>{"begin", "pump", "end"};
        QTest::newRow("one byte") << QByteArray("A")
                                  << std::vector<std::string>{"begin", "pump", "pump", "end"};
    }

    void closedPortFailsAtTheFirstWrite() {
        QFETCH(QByteArray, content);
        QFETCH(std::vector<std::string>, log);
        QtSerialPort port;
        RecordingView view;
        try {
            upload(writeFile("closed.bin", content), port, view);
            QFAIL("the transfer ended without an error");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()), std::string(kClosedPortText));
        }
        QCOMPARE(view.log, log);
    }

    // Only a regular file is sent. Opening never waits, not even for the
    // writer of a FIFO, and what is not regular is never read.
    void unreadableFileShowsFileNotFoundAndSendsNothing_data() {
        QTest::addColumn<QString>("path");  // "fifo" and "pipe" are made by the test
        QTest::addColumn<UploadOutcome>("outcome");
        QTest::addColumn<int>("error");
        // clang-format off
        QTest::newRow("missing")          << m_dir.filePath("missing.bin") << UploadOutcome::NotOpened << ENOENT;
        QTest::newRow("empty")            << QString()                     << UploadOutcome::NotOpened << ENOENT;
        QTest::newRow("directory")        << m_dir.path()                  << UploadOutcome::NotOpened << EISDIR;
        QTest::newRow("FIFO, no writer")  << "fifo"                        << UploadOutcome::NotRegular << 0;
        QTest::newRow("pipe with data")   << "pipe"                        << UploadOutcome::NotRegular << 0;
        QTest::newRow("device")           << "/dev/zero"                   << UploadOutcome::NotRegular << 0;
        // clang-format on
    }

    void unreadableFileShowsFileNotFoundAndSendsNothing() {
        QFETCH(QString, path);
        QFETCH(UploadOutcome, outcome);
        QFETCH(int, error);
        int pipeEnds[2] = {-1, -1};
        if (path == "fifo") {
            path = m_dir.filePath("fifo");
            QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0600) == 0 || errno == EEXIST);
        } else if (path == "pipe") {
            QCOMPARE(::pipe(pipeEnds), 0);
            QCOMPARE(::write(pipeEnds[1], "abc", 3), ssize_t{3});
            path = QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[0]);
        }
        Bench bench;
        RecordingView view;
        QElapsedTimer clock;
        clock.start();
        const UploadResult result = upload(path.toStdString(), bench.port, view);
        QVERIFY(clock.elapsed() < 1000);
        for (const int end : pipeEnds) {
            if (end >= 0)
                ::close(end);
        }

        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.error, error);
        const std::vector<std::string> expected{"error box"};
        QCOMPARE(view.log, expected);
        QCOMPARE(view.boxes.front(), std::string("\rFile not found"));
        // Anything sent would arrive before this marker.
        bench.port.writeByte(0x79);
        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("79"));
    }

    // Cut short below what was already sent: the transfer fails without the
    // end byte, and nothing beyond the file's new end goes out.
    void aFileCutShortFailsWithoutTheEndByte_data() {
        QTest::addColumn<int>("cutAt");  // data bytes sent when the file is cut
        QTest::addColumn<int>("cutTo");  // its new size
        QTest::addColumn<UploadOutcome>("outcome");
        QTest::addColumn<int>("sent");
        // clang-format off
        QTest::newRow("below the bytes sent") << 100 << 60  << UploadOutcome::FileChanged << 100;
        QTest::newRow("to nothing")           << 100 << 0   << UploadOutcome::FileChanged << 100;
        QTest::newRow("to the bytes sent")    << 100 << 100 << UploadOutcome::Sent        << 100;
        QTest::newRow("above the bytes sent") << 100 << 150 << UploadOutcome::Sent        << 150;
        // clang-format on
    }

    void aFileCutShortFailsWithoutTheEndByte() {
        QFETCH(int, cutAt);
        QFETCH(int, cutTo);
        QFETCH(UploadOutcome, outcome);
        QFETCH(int, sent);
        QByteArray content(300, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 5 + 1);
        const auto path = writeFile("cut.bin", content);
        Bench bench;
        RecordingView view;
        // Pump 1 comes before the first byte, pump n + 2 after byte n + 1 was
        // checked against the size but before it is read.
        view.onPump = [&](int pump) {
            if (pump == cutAt + 2)
                std::filesystem::resize_file(path, static_cast<std::uintmax_t>(cutTo));
        };
        const UploadResult result = upload(path, bench.port, view);

        QCOMPARE(result.outcome, outcome);
        QCOMPARE(bytes(bench.cartridge.payload()), content.first(sent));
        QCOMPARE(view.values.size(), static_cast<std::size_t>(sent));
        if (outcome == UploadOutcome::Sent) {
            QVERIFY(bench.cartridge.waitForEnd(10s));
            QCOMPARE(view.log.back(), std::string("end"));
            QVERIFY(view.boxes.empty());
        } else {
            QCOMPARE(view.boxes, std::vector<std::string>{kFileChangedText});
            QCOMPARE(view.log.end()[-2], std::string("end"));
            QVERIFY(!bench.cartridge.waitForEnd(300ms));
        }
    }
};

QTEST_GUILESS_MAIN(UploadTest)
#include "upload_test.moc"
