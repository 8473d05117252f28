// The regular-file opener and reader: what they take, what they refuse
// without blocking or opening, and the limit the reader never reads past.

#include "plumbing/regular_file.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using plumbing::FileRead;
using plumbing::OpenedFile;
using plumbing::ReadOutcome;

// addColumn() and QFETCH carry values through QVariant, so the enum has to be a declared metatype,
// and the macro has to stand at global scope.
Q_DECLARE_METATYPE(ReadOutcome)

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller goes on. A file already there is emptied first.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string text(const FileRead& read) {
    return std::string(read.bytes.begin(), read.bytes.end());
}

}  // namespace

class RegularFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temporary;
    fs::path m_dir;

private slots:
    void init() {
        QVERIFY(m_temporary.isValid());
        m_dir = fs::path(m_temporary.path().toStdString()) / QTest::currentTestFunction();
        // All rows of one test share a folder name. Without this, mkfifo() would fail with EEXIST
        // from the second row on.
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        put(m_dir / "ten.bin", "0123456789");
        put(m_dir / "empty.bin", "");
        fs::create_directory(m_dir / "folder");
        QCOMPARE(::mkfifo((m_dir / "fifo").c_str(), 0644), 0);
        // A relative target is resolved from the link's own folder, so "fifo" means the FIFO made
        // just above.
        fs::create_symlink("fifo", m_dir / "link to fifo");
        // /dev/zero never reaches an end of file, so reading until the end would not stop by
        // itself.
        fs::create_symlink("/dev/zero", m_dir / "link to zero");
        fs::create_symlink("ten.bin", m_dir / "link to file");
    }

    void outcomes_data() {
        QTest::addColumn<QString>("path");  // relative to the test's folder, or absolute
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<ReadOutcome>("outcome");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("bytes");
        // clang-format off
        QTest::newRow("whole file")         << "ten.bin"          << qint64(100) << ReadOutcome::Read       << 0       << "0123456789";
        // The limit is inclusive: ten bytes pass with a limit of 10 and are TooLarge with 9, which
        // is an outcome of its own and carries no errno.
        QTest::newRow("just at the limit")  << "ten.bin"          << qint64(10)  << ReadOutcome::Read       << 0       << "0123456789";
        QTest::newRow("one byte over")      << "ten.bin"          << qint64(9)   << ReadOutcome::TooLarge   << 0       << "";
        QTest::newRow("empty file")         << "empty.bin"        << qint64(10)  << ReadOutcome::Read       << 0       << "";
        QTest::newRow("link to a file")     << "link to file"     << qint64(100) << ReadOutcome::Read       << 0       << "0123456789";
        QTest::newRow("missing")            << "missing.bin"      << qint64(100) << ReadOutcome::NotFound   << ENOENT  << "";
        // A folder is NotRegular with EISDIR, while FIFOs and devices are NotRegular with error 0.
        QTest::newRow("folder")             << "folder"           << qint64(100) << ReadOutcome::NotRegular << EISDIR  << "";
        QTest::newRow("FIFO, no writer")    << "fifo"             << qint64(100) << ReadOutcome::NotRegular << 0       << "";
        QTest::newRow("link to a FIFO")     << "link to fifo"     << qint64(100) << ReadOutcome::NotRegular << 0       << "";
        QTest::newRow("link to /dev/zero")  << "link to zero"     << qint64(100) << ReadOutcome::NotRegular << 0       << "";
        // ENOTDIR is kept apart from NotFound: part of the path exists but is no folder.
        QTest::newRow("file as a folder")   << "ten.bin/x"        << qint64(100) << ReadOutcome::Error      << ENOTDIR << "";
        // clang-format on
    }

    // None of them blocks: a FIFO or device is refused before it is opened.
    void outcomes() {
        QFETCH(QString, path);
        QFETCH(qint64, maxBytes);
        QFETCH(ReadOutcome, outcome);
        QFETCH(int, error);
        QFETCH(QString, bytes);
        QElapsedTimer timer;
        timer.start();
        const FileRead read = plumbing::readRegularFile(m_dir / path.toStdString(), maxBytes);
        // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes
        // here.
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(read.outcome, outcome);
        QCOMPARE(read.error, error);
        // For a refused file this expects no bytes at all, not the part that would have fitted.
        QCOMPARE(text(read), bytes.toStdString());
    }

    // Opening alone follows the same rule; only the limit is the reader's.
    void opens_data() { outcomes_data(); }
    void opens() {
        QFETCH(QString, path);
        QFETCH(ReadOutcome, outcome);
        QFETCH(int, error);
        QElapsedTimer timer;
        timer.start();
        const OpenedFile opened = plumbing::openRegularFile(m_dir / path.toStdString());
        QVERIFY(timer.elapsed() < 1000);
        // The opener takes no limit, so the "one byte over" row, TooLarge for the reader, must
        // open here like any other file.
        const ReadOutcome expected = outcome == ReadOutcome::TooLarge ? ReadOutcome::Read : outcome;
        QCOMPARE(opened.outcome, expected);
        QCOMPARE(opened.error, error);
        // The descriptor is valid exactly when the outcome is Read; a refusal hands out none.
        QCOMPARE(opened.fd.valid(), expected == ReadOutcome::Read);
        if (expected == ReadOutcome::Read) {
            // In the "link to a file" row both sides have to describe the target, not the link.
            QVERIFY(plumbing::currentVersion(m_dir / path.toStdString()) == opened.version);
            // F_GETFL returns the access mode together with status flags; the mask leaves the
            // mode, so other flags may be set.
            QCOMPARE(::fcntl(opened.fd.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
        }
    }

    // A file that says it is empty and then gives more (as /proc files do)
    // is read only as far as the limit allows.
    void fileLargerThanItsSize() {
        const fs::path status = "/proc/self/status";
        // The test depends on this: with a reported size of 0, a check of the size alone would let
        // the file through any limit.
        QCOMPARE(fs::file_size(status), std::uintmax_t(0));
        // The text is longer than 16 bytes, which shows only while reading. The bytes read up to
        // then are dropped.
        const FileRead small = plumbing::readRegularFile(status, 16);
        QCOMPARE(small.outcome, ReadOutcome::TooLarge);
        QVERIFY(small.bytes.empty());
        const FileRead whole = plumbing::readRegularFile(status, 64 * 1024);
        QCOMPARE(whole.outcome, ReadOutcome::Read);
        QVERIFY(text(whole).starts_with("Name:"));
    }

    // A writer waits in open() until somebody opens the FIFO for reading:
    // looked at, refused, but never opened, the FIFO keeps it waiting.
    void fifoWithAWaitingWriterIsNeverOpened_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "link to fifo";
    }

    void fifoWithAWaitingWriterIsNeverOpened() {
        QFETCH(QString, path);
        const fs::path fifo = m_dir / "fifo";
        int opened[2];
        QCOMPARE(::pipe(opened), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(opened[0]);
            const int fd = ::open(fifo.c_str(), O_WRONLY);  // blocks until a reader comes
            const char byte = fd >= 0 ? 'o' : 'e';
            ::_exit(::write(opened[1], &byte, 1) == 1 ? 0 : 1);
        }
        ::close(opened[1]);
        QTest::qWait(100);  // the writer is in open() by now

        const FileRead read = plumbing::readRegularFile(m_dir / path.toStdString(), 100);
        const OpenedFile open = plumbing::openRegularFile(m_dir / path.toStdString());
        QCOMPARE(read.outcome, ReadOutcome::NotRegular);
        QCOMPARE(open.outcome, ReadOutcome::NotRegular);
        pollfd done{opened[0], POLLIN, 0};
        const int ready = ::poll(&done, 1, 300);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        ::close(opened[0]);
        QCOMPARE(ready, 0);  // still waiting: nobody opened the FIFO
    }

    // A rewrite that keeps the size and puts the old modification time back
    // still moves the change time: another version.
    void changeTimeAloneMakesAnotherVersion() {
        const fs::path path = m_dir / "ten.bin";
        const auto before = plumbing::currentVersion(path);
        QVERIFY(before);
        struct stat old {};
        QCOMPARE(::stat(path.c_str(), &old), 0);
        QTest::qWait(20);
        put(path, "9876543210");
        const timespec times[2] = {old.st_atim, old.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const auto after = plumbing::currentVersion(path);
        QVERIFY(after);
        QCOMPARE(after->size, before->size);
        QCOMPARE(after->modifiedNs, before->modifiedNs);
        QCOMPARE(after->inode, before->inode);
        QVERIFY(!(*after == *before));
    }

    // The version read is the file's as it is now, until the file is
    // written again or replaced.
    void versions() {
        const fs::path path = m_dir / "ten.bin";
        const FileRead read = plumbing::readRegularFile(path, 100);
        QCOMPARE(read.outcome, ReadOutcome::Read);
        QCOMPARE(read.version.size, 10);
        QVERIFY(plumbing::currentVersion(path) == read.version);

        // UTIME_OMIT leaves the access time alone; the modification time becomes 1,000,000 seconds
        // and 5 nanoseconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 5}};
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const auto touched = plumbing::currentVersion(path);
        // Size and contents are as before, so a version made of the size alone would not notice
        // the change.
        QVERIFY(touched && !(*touched == read.version));
        // The sum is 10^15 + 5, too large for 32 bits, and the final 5 shows that single
        // nanoseconds survive.
        QCOMPARE(touched->modifiedNs, std::int64_t(1'000'000) * 1'000'000'000 + 5);

        // The new file has the same ten bytes and is made while the old one still exists, so the
        // two cannot share an inode number.
        put(m_dir / "other.bin", "0123456789");
        fs::rename(m_dir / "other.bin", path);
        const auto replaced = plumbing::currentVersion(path);
        QVERIFY(replaced && replaced->inode != read.version.inode);
        QVERIFY(!plumbing::currentVersion(m_dir / "missing.bin"));
        QVERIFY(!plumbing::currentVersion(m_dir / "folder"));
        QVERIFY(!plumbing::currentVersion(m_dir / "link to fifo"));
    }
};

QTEST_GUILESS_MAIN(RegularFileTest)
#include "regular_file_test.moc"
