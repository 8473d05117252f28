// The transfer loop through the real serial port, against the virtual
// cartridge on a pseudo-terminal.

#include "cartsend/upload/upload.h"
#include "cartsend/serial/terminal_serial_port.h"
#include "tests/support/cartsend_fixtures.h"
#include "tests/support/virtual_cartridge.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <span>

using namespace cartsend;
using namespace cartsend::testing;
using namespace std::chrono_literals;

namespace {

// A virtual cartridge with the real port opened on its line.
struct Bench {
    // Starts the cartridge first and then opens the port on the path it gives, so a test gets a
    // line that is ready to use. A test that waits for the timeout on purpose passes a shorter one
    // than the default second.
    explicit Bench(CartridgeFaults faults = {}, int timeoutMs = 1000)
        : cartridge(std::move(faults)), port(timeoutMs) {
        cartridge.start();
        port.setDeviceName(cartridge.devicePath());
        port.open();
    }
    // Declared before the port, so it is built first and destroyed last: the port goes away while
    // the cartridge still exists.
    VirtualCartridge cartridge;
    TerminalSerialPort port;
};

// The arguments of one sent() call. The defaulted comparison lets a test check a whole transfer by
// comparing two vectors with ==.
struct Report {
    std::int64_t done;
    std::int64_t total;
    std::int64_t mismatches;
    friend bool operator==(const Report&, const Report&) = default;
};

// Records the file it is shown and every report of the transfer; `onSent`
// runs after each one, and the transfer is asked to stop at `stopAt` bytes
// when that is set.
class RecordingProgress final : public UploadProgress {
public:
    // The span is only a view of the caller's bytes, so they are copied to be compared after the
    // transfer. The number of reports seen so far is kept with them, which lets a test prove that
    // the file was shown before the first report.
    void fileRead(std::span<const std::uint8_t> file) override {
        shownFiles.emplace_back(file.begin(), file.end());
        reportsBeforeFile = reports.size();
    }
    // The report is stored first, then onSent runs, and only then does the return value tell the
    // transfer whether to go on. What onSent does to the file or the event loop therefore happens
    // before the next byte is sent.
    bool sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) override {
        reports.push_back({done, total, mismatches});
        if (onSent)
            onSent(done);
        return done != stopAt;
    }
    std::vector<std::vector<std::uint8_t>> shownFiles;
    std::size_t reportsBeforeFile = 0;
    std::vector<Report> reports;
    std::function<void(std::int64_t)> onSent;
    // Reports count up from 0, so -1 matches none of them and the transfer runs to its end. 0
    // stops it before the first byte.
    std::int64_t stopAt = -1;
};

// The reports of a clean transfer of `size` bytes.
std::vector<Report> cleanReports(std::int64_t size) {
    std::vector<Report> reports;
    // The bound is inclusive, because a transfer also reports 0 before its first byte. Size 3
    // gives four reports, {0, 3, 0} to {3, 3, 0}, and size 0 gives the single report {0, 0, 0}.
    for (std::int64_t done = 0; done <= size; ++done)
        reports.push_back({done, size, 0});
    return reports;
}

// Each byte is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on, with 255 at i = 36 followed by 6.
// As 7 is odd, a run of 256 bytes holds every value once, so longer patterns also carry 0x40 and
// 0x79 as plain data.
QByteArray pattern(int size) {
    QByteArray content(size, '\0');
    for (int i = 0; i < size; ++i)
        content[i] = static_cast<char>(i * 7 + 3);
    return content;
}

}  // namespace

// Test data columns are kept in QVariant, which needs these types declared. The macro has to stand
// at global scope, before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::set<std::size_t>)
Q_DECLARE_METATYPE(cartsend::UploadOutcome)

class UploadTest : public QObject {
    Q_OBJECT

private:
    // One folder serves all the tests and is removed with this object. Files stay from one test to
    // the next, so each test uses names of its own, and nothing may create missing.bin.
    QTemporaryDir m_dir;

    // The call is qualified because the plain name would find this member first and hide the
    // helper from the fixtures.
    std::filesystem::path writeFile(const char* name, const QByteArray& content) {
        return cartsend::testing::writeFile(m_dir, name, content).toStdString();
    }

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so no test works
    // without its folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void threeBytesGoOutInProtocolOrder() {
        Bench bench;
        RecordingProgress progress;
        const UploadResult result =
            upload(writeFile("three.bin", QByteArray::fromHex("010203")), bench.port, progress);

        // The end byte may still be on its way when upload() returns. The recorded line is
        // compared only after it has arrived.
        QVERIFY(bench.cartridge.waitForEnd(10s));
        // Each data byte goes out behind a 0x40, and one 0x79 closes the transfer: three bytes of
        // content make seven on the line.
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("40 01 40 02 40 03 79"));
        QVERIFY(!bench.cartridge.sentBeforeEcho());
        QVERIFY(progress.reports == cleanReports(3));
        // The copy sent is shown once, before the transfer starts.
        QCOMPARE(progress.shownFiles.size(), std::size_t{1});
        QVERIFY((progress.shownFiles[0] == std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
        QCOMPARE(progress.reportsBeforeFile, std::size_t{0});
        QCOMPARE(result.outcome, UploadOutcome::Sent);
        QCOMPARE(result.total, 3);
        QVERIFY(!result.fileChanged);
    }

    // With no data there is still one report, {0, 0, 0}, and the outcome is Sent, not an error.
    void emptyFileSendsOnlyTheEndByte() {
        Bench bench;
        RecordingProgress progress;
        const UploadResult result = upload(writeFile("empty.bin", {}), bench.port, progress);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("79"));
        QVERIFY(progress.reports == cleanReports(0));
        QCOMPARE(result.outcome, UploadOutcome::Sent);
    }

    void everyByteIsReported_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("2 bytes") << 2;
        QTest::newRow("1000 bytes") << 1000;
    }

    // Compares the payload, the reports and the echo count with the same size, so a byte lost or
    // counted twice shows in at least one of them.
    void everyByteIsReported() {
        QFETCH(int, size);
        const QByteArray content = pattern(size);
        Bench bench;
        RecordingProgress progress;
        const UploadResult result = upload(writeFile("progress.bin", content), bench.port, progress);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.payload()), content);
        QVERIFY(progress.reports == cleanReports(size));
        QCOMPARE(result.echoes.bytes(), size);
        QVERIFY(result.echoes.clean());
    }

    // The sets hold offsets into the content, counted from 0, so 4 is the last of the five bytes.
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
        // The faults are given by position. The first is the set of offsets to echo wrongly; the
        // other tests use the second for falling silent and the third for hanging up.
        Bench bench(CartridgeFaults{corrupt, {}, {}, false});
        RecordingProgress progress;
        const UploadResult result = upload(writeFile("corrupt.bin", content), bench.port, progress);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.payload()), content);
        // Each report counts the mismatches among the bytes sent so far.
        QCOMPARE(progress.reports.size(), std::size_t{6});
        for (const Report& report : progress.reports) {
            // Offset n is among the bytes sent once done is above n. For {0, 2} the six reports
            // must count 0, 1, 1, 2, 2, 2.
            const auto before = static_cast<std::int64_t>(std::count_if(
                corrupt.begin(), corrupt.end(),
                [&](std::size_t offset) { return static_cast<std::int64_t>(offset) < report.done; }));
            QCOMPARE(report.mismatches, before);
        }

        // The result tells which bytes came back different, and as what.
        QCOMPARE(result.outcome, UploadOutcome::Sent);
        QCOMPARE(result.echoes.bytes(), 5);
        QCOMPARE(result.echoes.mismatchCount(), static_cast<std::int64_t>(corrupt.size()));
        std::vector<EchoMismatch> expected;
        // The set is walked in ascending order, so the expected list is in the order the bytes
        // were sent.
        for (std::size_t offset : corrupt) {
            const auto sent = static_cast<std::uint8_t>(content[static_cast<qsizetype>(offset)]);
            // A corrupted echo is the sent byte with all its bits inverted: 0x11 comes back as
            // 0xEE. The cast is needed because ~ works on an int.
            expected.push_back({static_cast<std::int64_t>(offset), sent, static_cast<std::uint8_t>(~sent)});
        }
        QVERIFY(result.echoes.mismatches() == expected);
    }

    // The file is read whole before the first byte goes out: whatever
    // happens to it during the transfer, the cartridge gets the version read
    // at the start, end byte and all, and the result says it changed.
    void aFileChangedDuringTheTransferIsSentAsRead_data() {
        // The word selects a branch in the onSent handler of the test; "none" matches no branch
        // and leaves the file alone.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        // clang-format off
        QTest::newRow("left alone")           << "none"     << false;
        QTest::newRow("rewritten in place")   << "in place" << true;
        QTest::newRow("cut below the sent")   << "cut"      << true;
        QTest::newRow("grown")                << "grown"    << true;
        QTest::newRow("renamed over")         << "renamed"  << true;
        QTest::newRow("removed")              << "removed"  << true;
        // clang-format on
    }

    void aFileChangedDuringTheTransferIsSentAsRead() {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        const QByteArray content = pattern(300);
        const auto path = writeFile("changing.bin", content);
        // File times move in steps of a clock tick: an old time makes a
        // rewrite within the same tick show all the same.
        const timespec old[2] = {{946684800, 0}, {946684800, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        Bench bench;
        RecordingProgress progress;
        // Runs inside upload(), between two bytes. The count passes 100 once, so the file is
        // changed once, with 200 of its 300 bytes still to go.
        progress.onSent = [&](std::int64_t done) {
            if (done != 100)
                return;
            if (change == "in place") {
                // Opening with both in and out keeps the content, where an ofstream alone would
                // truncate the file. Only bytes 150 to 299 are overwritten, all of them still
                // unsent, and the size stays 300.
                std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(150);
                file.write(QByteArray(150, 'N').constData(), 150);
            } else if (change == "cut") {
                // 60 is below the 100 bytes already sent, so a transfer that read the file as it
                // went would find nothing at its position.
                std::filesystem::resize_file(path, 60);
            } else if (change == "grown") {
                // The temporary stream is closed at the end of the statement, so the four bytes
                // are in the file before the transfer goes on.
                std::ofstream(path, std::ios::binary | std::ios::app).write("more", 4);
            } else if (change == "renamed") {
                // The new file has the same size and replaces the old one under its name, so the
                // size alone cannot show this change.
                const auto next = writeFile("changing.new", QByteArray(300, 'N'));
                std::filesystem::rename(next, path);
            } else if (change == "removed") {
                std::filesystem::remove(path);
            }
        };
        const UploadResult result = upload(path, bench.port, progress);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.payload()), content);
        QCOMPARE(result.outcome, UploadOutcome::Sent);
        QCOMPARE(result.fileChanged, changed);
        // The total stays 300 in every report, even when the file has been cut, grown or removed.
        QVERIFY(progress.reports == cleanReports(300));
    }

    void silentCartridgeTimesOutWithoutTheEndByte() {
        // The cartridge echoes the bytes at offsets 0 and 1 and is silent from offset 2 on. The
        // short timeout keeps the wait for the missing echo brief.
        Bench bench(CartridgeFaults{{}, 2, {}, false}, 300);
        RecordingProgress progress;
        const UploadResult result =
            upload(writeFile("silent.bin", QByteArray::fromHex("01 02 03 04")), bench.port, progress);

        QCOMPARE(result.outcome, UploadOutcome::SerialFailed);
        QCOMPARE(result.serialText, std::string(kTimeoutText));
        QCOMPARE(result.echoes.bytes(), 2);
        QCOMPARE(result.total, 4);
        QVERIFY(progress.reports == (std::vector<Report>{{0, 4, 0}, {1, 4, 0}, {2, 4, 0}}));
        // Give a wrongly sent end byte time to arrive before looking.
        QVERIFY(!bench.cartridge.waitForEnd(300ms));
        // The third byte did go out, behind its 0x40, but without an echo it is neither counted
        // nor reported. The fourth is never sent.
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("40 01 40 02 40 03"));
    }

    void hangUpGivesOneErrorAndClosesThePort() {
        // The line is dropped after three echoes, which gives the four reports for 0 to 3 bytes.
        Bench bench(CartridgeFaults{{}, {}, 3, false});
        RecordingProgress progress;
        // Handling events after each report lets queued port notifications run in the middle of
        // the transfer, where a second report of the failure could come from.
        progress.onSent = [](std::int64_t) { QCoreApplication::processEvents(); };
        const UploadResult result =
            upload(writeFile("hangup.bin", QByteArray(10, 'x')), bench.port, progress);

        QCOMPARE(result.outcome, UploadOutcome::SerialFailed);
        QCOMPARE(result.serialText, std::string(std::strerror(EIO)));
        QCOMPARE(result.error, EIO);
        QVERIFY(!bench.port.isOpen());
        QCOMPARE(progress.reports.size(), std::size_t{4});
        // No second report of the same failure, events handled or not.
        QCoreApplication::processEvents();
        try {
            // The port closed itself on the failure, so this write must throw the closed-port text
            // and not EIO again. QFAIL returns from the test if it does not throw.
            bench.port.writeByte(0x79);
            QFAIL("write on a closed port succeeded");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()), std::string(kClosedPortText));
        }
    }

    void closedPortFailsAtTheFirstWrite_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("one byte") << QByteArray("A");
    }

    // The port is never given a device or opened. The report of 0 bytes comes before the first
    // write, so it is there although nothing is sent; for the empty file that first write is the
    // end byte. The error is 0 because no system call failed.
    void closedPortFailsAtTheFirstWrite() {
        QFETCH(QByteArray, content);
        TerminalSerialPort port;
        RecordingProgress progress;
        const UploadResult result = upload(writeFile("closed.bin", content), port, progress);

        QCOMPARE(result.outcome, UploadOutcome::SerialFailed);
        QCOMPARE(result.serialText, std::string(kClosedPortText));
        QCOMPARE(result.error, 0);
        QVERIFY(progress.reports == (std::vector<Report>{{0, content.size(), 0}}));
    }

    // Asked to stop, the transfer sends nothing more, not even the end byte.
    void stopsWhenAskedWithoutTheEndByte_data() {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("before the first byte") << 0 << QByteArray();
        QTest::newRow("after two bytes") << 2 << QByteArray::fromHex("40 01 40 02");
        // All three bytes are out and echoed here, yet the refusal of the last report still holds
        // back the end byte and makes the outcome Stopped.
        QTest::newRow("after the last byte") << 3 << QByteArray::fromHex("40 01 40 02 40 03");
    }

    void stopsWhenAskedWithoutTheEndByte() {
        QFETCH(int, stopAt);
        QFETCH(QByteArray, line);
        Bench bench;
        RecordingProgress progress;
        progress.stopAt = stopAt;
        const UploadResult result =
            upload(writeFile("stop.bin", QByteArray::fromHex("01 02 03")), bench.port, progress);

        QCOMPARE(result.outcome, UploadOutcome::Stopped);
        QCOMPARE(result.echoes.bytes(), stopAt);
        // The report that asks for the stop is recorded too, so stopping at 2 leaves three
        // reports: 0, 1 and 2.
        QCOMPARE(progress.reports.size(), static_cast<std::size_t>(stopAt + 1));
        QVERIFY(!bench.cartridge.waitForEnd(300ms));
        QCOMPARE(bytes(bench.cartridge.line()), line);
    }

    // Only a regular file is sent. Opening never waits, not even for the
    // writer of a FIFO, and what is not regular is never read.
    // The largest file taken is exactly 16 MiB: read whole, then stopped at
    // the start by the progress, so nothing goes out; one byte more is
    // refused unread.
    void sizeLimitIsSixteenMebibytes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<UploadOutcome>("outcome");
        QTest::newRow("exactly 16 MiB") << qint64(16 * 1024 * 1024) << UploadOutcome::Stopped;
        QTest::newRow("one byte more") << qint64(16 * 1024 * 1024 + 1) << UploadOutcome::TooLarge;
    }

    void sizeLimitIsSixteenMebibytes() {
        QFETCH(qint64, size);
        QFETCH(UploadOutcome, outcome);
        const QString path = m_dir.filePath("limit.bin");
        // One byte is written and the file is then extended to its size, so the 16 MiB take hardly
        // any disk space.
        std::ofstream(path.toStdString(), std::ios::binary).put('x');
        std::filesystem::resize_file(path.toStdString(), static_cast<std::uintmax_t>(size));  // sparse
        Bench bench;
        RecordingProgress progress;
        // Without this the accepted file would go out over the serial line, all 16 MiB of it.
        progress.stopAt = 0;
        const UploadResult result = upload(path.toStdString(), bench.port, progress);
        QCOMPARE(result.outcome, outcome);
        const bool taken = outcome == UploadOutcome::Stopped;
        // A refused file leaves the total at 0 and is not shown to the progress, while the
        // accepted one is shown whole before the stop.
        QCOMPARE(result.total, taken ? size : 0);
        QCOMPARE(progress.shownFiles.size(), std::size_t(taken ? 1 : 0));
        if (taken)
            QCOMPARE(qint64(progress.shownFiles[0].size()), size);
        bench.port.writeByte(0x79);  // anything sent would arrive before this marker
        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("79"));
        QFile::remove(path);
    }

    void refusedFilesSendNothing_data() {
        QTest::addColumn<QString>("path");  // "fifo", "pipe" and "large" are made by the test
        QTest::addColumn<UploadOutcome>("outcome");
        QTest::addColumn<int>("error");
        // clang-format off
        QTest::newRow("missing")          << m_dir.filePath("missing.bin") << UploadOutcome::NotOpened  << ENOENT;
        // An empty path is passed on as it is and fails like a missing file.
        QTest::newRow("empty")            << QString()                     << UploadOutcome::NotOpened  << ENOENT;
        // A folder counts as not opened, with EISDIR, whereas FIFOs, pipes and devices are
        // NotRegular with no error number.
        QTest::newRow("directory")        << m_dir.path()                  << UploadOutcome::NotOpened  << EISDIR;
        QTest::newRow("FIFO, no writer")  << "fifo"                        << UploadOutcome::NotRegular << 0;
        QTest::newRow("pipe with data")   << "pipe"                        << UploadOutcome::NotRegular << 0;
        QTest::newRow("device")           << "/dev/zero"                   << UploadOutcome::NotRegular << 0;
        QTest::newRow("over 16 MiB")      << "large"                       << UploadOutcome::TooLarge   << 0;
        // clang-format on
    }

    void refusedFilesSendNothing() {
        QFETCH(QString, path);
        QFETCH(UploadOutcome, outcome);
        QFETCH(int, error);
        int pipeEnds[2] = {-1, -1};
        if (path == "fifo") {
            path = m_dir.filePath("fifo");
            // A FIFO left by an earlier run of this row serves as well, so EEXIST is accepted.
            QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0600) == 0 || errno == EEXIST);
        } else if (path == "pipe") {
            QCOMPARE(::pipe(pipeEnds), 0);
            QCOMPARE(::write(pipeEnds[1], "abc", 3), ssize_t{3});
            // Gives the unnamed pipe a path that upload() can open. The three bytes waiting in it
            // would be there to read if the check for a regular file were missing.
            path = QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[0]);
        } else if (path == "large") {
            path = m_dir.filePath("large.bin");
            std::ofstream(path.toStdString(), std::ios::binary).put('x');
            std::filesystem::resize_file(path.toStdString(), kMaxUploadBytes + 1);  // sparse
        }
        Bench bench;
        RecordingProgress progress;
        QElapsedTimer clock;
        // Started after the bench is set up, so only upload() is timed. An open that waited for a
        // FIFO's writer would not come back in time.
        clock.start();
        const UploadResult result = upload(path.toStdString(), bench.port, progress);
        QVERIFY(clock.elapsed() < 1000);
        // Closed before the checks, because a failing check returns from the test at once and
        // would leave the pipe open. Ends still at -1 were never made.
        for (const int end : pipeEnds) {
            if (end >= 0)
                ::close(end);
        }

        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.error, error);
        QVERIFY(progress.reports.empty());
        QVERIFY(progress.shownFiles.empty());
        // Anything sent would arrive before this marker.
        bench.port.writeByte(0x79);
        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("79"));
    }
};

// The tests need an application object for the event loop but no display, so the main function
// creates a QCoreApplication.
QTEST_GUILESS_MAIN(UploadTest)
#include "upload_test.moc"
