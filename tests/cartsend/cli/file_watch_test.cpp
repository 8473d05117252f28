// The watch behind cartsend-cli --watch: one emission per build, whether the
// file is rewritten in place or replaced by a rename, none for other files;
// its folder removed and made again, missing at the start, or a link on the
// way repointed do not end it.

#include "cartsend/cli/file_watch.h"
#include "cartsend/cli/open_writers.h"

#include "tests/cartsend/cli/folder_tree.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace cartsend::cli;
using cartsend::testing::FolderTree;
using namespace std::chrono_literals;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// As assemblers and many editors save: a new file renamed over the old one.
void replaceFile(const QString& path, const QByteArray& content) {
    writeFile(path + QStringLiteral(".tmp"), content);
    QVERIFY(std::rename(QFile::encodeName(path + QStringLiteral(".tmp")).constData(),
                        QFile::encodeName(path).constData()) == 0);
}

// The name as the system takes it, byte for byte.
std::filesystem::path onDisk(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A file whose name Qt cannot give back, removed by its bytes.
struct RemovedAtEnd {
    std::filesystem::path path;
    ~RemovedAtEnd() { ::unlink(path.c_str()); }
};

constexpr auto kSettle = 100ms;
constexpr int kQuietMs = 400;  // well past the settling time
// How long a change that must come may take to be told: on a busy machine
// the settle timer and the events are late, never lost.
constexpr int kEventWaitMs = 20'000;

}  // namespace

class FileWatchTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir.emplace();
        m_path = m_dir->filePath(QStringLiteral("game.bin"));
        writeFile(m_path, "v1");
    }

    void writesInPlaceAndRenames_data() {
        QTest::addColumn<bool>("firstByRename");
        QTest::addColumn<bool>("secondByRename");
        QTest::newRow("in place, in place") << false << false;
        QTest::newRow("rename, rename") << true << true;
        QTest::newRow("rename, then in place") << true << false;
        QTest::newRow("in place, then rename") << false << true;
    }

    void writesInPlaceAndRenames() {
        QFETCH(bool, firstByRename);
        QFETCH(bool, secondByRename);
        FileWatch watch(onDisk(m_path), kSettle);
        QSignalSpy changed(&watch, &FileWatch::changed);
        QTest::qWait(kQuietMs);
        QCOMPARE(changed.size(), 0);  // the file as it was at the start is no change

        (firstByRename ? replaceFile : writeFile)(m_path, "v2");
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kEventWaitMs);
        (secondByRename ? replaceFile : writeFile)(m_path, "v3");
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, kEventWaitMs);
        QTest::qWait(kQuietMs);
        QCOMPARE(changed.size(), 2);
    }

    // An assembler writing its output in pieces is one build, not several.
    void burstOfWritesIsOneChange() {
        FileWatch watch(onDisk(m_path), 300ms);
        QSignalSpy changed(&watch, &FileWatch::changed);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 6; ++i) {
            file.write("chunk");
            file.flush();
            QTest::qWait(40);
        }
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kEventWaitMs);
        QTest::qWait(kQuietMs + 300);
        QCOMPARE(changed.size(), 1);
    }

    void otherFilesAndRemovalAreNoChange() {
        FileWatch watch(onDisk(m_path), kSettle);
        QSignalSpy changed(&watch, &FileWatch::changed);
        writeFile(m_dir->filePath(QStringLiteral("game.lst")), "listing");
        QTest::qWait(kQuietMs);
        QCOMPARE(changed.size(), 0);
        QVERIFY(QFile::remove(m_path));
        QTest::qWait(kQuietMs);
        QCOMPARE(changed.size(), 0);
        writeFile(m_path, "back");  // written again after the removal
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kEventWaitMs);
    }

    // A change made while the receiver is busy (a send) is seen afterwards.
    void changeDuringTheReceiverIsSeenAfterwards() {
        FileWatch watch(onDisk(m_path), kSettle);
        int calls = 0;
        connect(&watch, &FileWatch::changed, this, [&] {
            if (++calls == 1)
                writeFile(m_path, "written during the send");
        });
        writeFile(m_path, "v2");
        QTRY_COMPARE_WITH_TIMEOUT(calls, 2, kEventWaitMs);
        QTest::qWait(kQuietMs);
        QCOMPARE(calls, 2);
    }

    // However the way to the file is broken and made again, the file is
    // seen each time it is there again, with what it holds then; writes in
    // place after that are seen too (the new file is watched, not the old
    // one), and the files the path no longer leads to are no change.
    void followsTheWayToTheFile_data() {
        QTest::addColumn<QString>("watched");
        QTest::addColumn<QString>("before");  // the tree when the watch starts
        QTest::addColumn<QString>("change");  // leaves "v2" at the watched path
        QTest::addColumn<QString>("others");  // no change to the watched file
        // clang-format off
        QTest::newRow("folder removed, made again later")
            << "build/game.bin" << "mkdir build; write build/game.bin v1"
            << "remove build; pause; mkdir build; pause; write build/game.bin v2" << "";
        QTest::newRow("folder removed and made again at once")
            << "build/game.bin" << "mkdir build; write build/game.bin v1"
            << "remove build; mkdir build; write build/game.bin v2" << "";
        QTest::newRow("folder removed while a shell sits in it")
            << "build/game.bin" << "mkdir build; write build/game.bin v1; hold build"
            << "remove build/game.bin; pause; remove build; pause; mkdir build; write build/game.bin v2" << "";
        QTest::newRow("folder moved aside, a new one made")
            << "build/game.bin" << "mkdir build; write build/game.bin v1"
            << "rename build build.old; mkdir build; write build/game.bin v2" << "write build.old/game.bin old";
        QTest::newRow("folders missing at the start")
            << "build/out/game.bin" << ""
            << "mkdir build; pause; mkdir build/out; write build/out/game.bin v2" << "";
        QTest::newRow("link repointed")
            << "game.bin" << "write a.bin v1; write b.bin v2; link game.bin a.bin"
            << "link game.bin b.bin" << "write a.bin old";
        QTest::newRow("link into a folder made later")
            << "game.bin" << "link game.bin build/game.bin"
            << "mkdir build; pause; write build/game.bin v2" << "";
        QTest::newRow("link to itself, then repointed")
            << "game.bin" << "link game.bin game.bin"
            << "write a.bin v2; link game.bin a.bin" << "";
        QTest::newRow("moved in from another folder")
            << "build/game.bin" << "mkdir build; mkdir staging; write staging/game.bin v2"
            << "rename staging/game.bin build/game.bin" << "write staging/game.bin old";
        QTest::newRow("linked folder repointed")
            << "build/game.bin" << "mkdir a; write a/game.bin v1; mkdir b; write b/game.bin v2; link build a"
            << "link build b" << "write a/game.bin old";
        // clang-format on
    }

    void followsTheWayToTheFile() {
        QFETCH(QString, watched);
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(QString, others);
        QTemporaryDir dir;
        FolderTree tree(dir.path());
        tree.play(before);
        if (QTest::currentTestFailed())
            return;
        const QString path = tree.path(watched);
        FileWatch watch(onDisk(path), kFastSettle);
        QCOMPARE(watch.error(), 0);
        QList<QByteArray> seen;  // what the file held at each emission
        connect(&watch, &FileWatch::changed, this, [&] {
            QFile file(path);
            seen << (file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)");
        });

        tree.play(change);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QList<QByteArray>{"v2"}, kEventWaitMs);
        writeFile(path, "v3");
        QTRY_COMPARE_WITH_TIMEOUT(seen, (QList<QByteArray>{"v2", "v3"}), kEventWaitMs);
        if (others.isEmpty())
            return;
        tree.play(others);
        QTest::qWait(kFastQuietMs);
        QCOMPARE(seen, (QList<QByteArray>{"v2", "v3"}));
    }

    // A build that writes the file in pieces and pauses between them is sent
    // once it has closed the file, whole; one that holds it open past the
    // limit gets it taken as it is then, and said so.
    void writerHoldingTheFileOpen_data() {
        QTest::addColumn<int>("openLimitMs");
        QTest::addColumn<bool>("secondWriter");         // another one opens it too and closes it first
        QTest::addColumn<bool>("processesShowWriter");  // else only the kernel's events tell of it
        QTest::addColumn<QList<QByteArray>>("seen");
        QTest::addColumn<QList<bool>>("stillOpen");
        const QList<QByteArray> whole{"first half, second half"};
        QTest::newRow("paused halfway, then closed")
            << 10'000 << false << true << whole << QList<bool>{false};
        QTest::newRow("paused halfway, writer hidden")
            << 10'000 << false << false << whole << QList<bool>{false};
        QTest::newRow("another writer closes first") << 10'000 << true << true << whole << QList<bool>{false};
        QTest::newRow("held past the limit")
            << 500 << false << true << QList<QByteArray>{"first half", "first half, second half"}
            << QList<bool>{true, false};
        QTest::newRow("held past the limit, writer hidden")
            << 500 << false << false << QList<QByteArray>{"first half", "first half, second half"}
            << QList<bool>{true, false};
    }

    void writerHoldingTheFileOpen() {
        QFETCH(int, openLimitMs);
        QFETCH(bool, secondWriter);
        QFETCH(bool, processesShowWriter);
        QFETCH(QList<QByteArray>, seen);
        QFETCH(QList<bool>, stillOpen);
        FileWatch watch(onDisk(m_path), kFastSettle, std::chrono::milliseconds(openLimitMs));
        if (!processesShowWriter)
            watch.setWriterCheck([](const plumbing::FileVersion&) { return false; });
        QList<QByteArray> contents;
        QList<bool> open;
        connect(&watch, &FileWatch::changed, this, [&](bool stillOpenThen) {
            QFile file(m_path);
            contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)");
            open << stillOpenThen;
        });
        QFile writer(m_path);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QFile other(m_path);
        if (secondWriter)
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        QCOMPARE(writer.write("first half"), qint64(10));
        other.close();  // its close is no close of the other writer
        if (seen.size() > 1) {
            // Taken while still open, once the limit has passed: however busy
            // the machine, it comes.
            QTRY_COMPARE_WITH_TIMEOUT(contents, seen.mid(0, seen.size() - 1), kEventWaitMs);
        } else {
            QTest::qWait(800);
            QCOMPARE(contents, QList<QByteArray>{});
        }
        QCOMPARE(writer.write(", second half"), qint64(13));
        writer.close();
        QTRY_COMPARE_WITH_TIMEOUT(contents, seen, kEventWaitMs);
        QCOMPARE(open, stillOpen);
        QTest::qWait(kFastQuietMs);
        QCOMPARE(contents, seen);
    }

    void openWritersAreSeen_data() {
        QTest::addColumn<int>("flags");  // how this process holds the file; -1: another process appends
        QTest::addColumn<bool>("held");
        QTest::newRow("write only") << O_WRONLY << true;
        QTest::newRow("read and write") << O_RDWR << true;
        QTest::newRow("append") << (O_WRONLY | O_APPEND) << true;
        QTest::newRow("read only") << O_RDONLY << false;
        QTest::newRow("another process appends") << -1 << true;
    }

    // Seen by the file, however it is named: another name of it is the same
    // file, and another file of the folder is not.
    void openWritersAreSeen() {
        QFETCH(int, flags);
        QFETCH(bool, held);
        const std::filesystem::path path = onDisk(m_path);
        const std::filesystem::path other = onDisk(m_dir->filePath(QStringLiteral("other.bin")));
        writeFile(m_dir->filePath(QStringLiteral("other.bin")), "o");
        struct stat file {};
        QCOMPARE(::stat(path.c_str(), &file), 0);
        const auto heldNow = [&] {
            return heldOpenForWriting(static_cast<std::uint64_t>(file.st_dev),
                                      static_cast<std::uint64_t>(file.st_ino));
        };
        QVERIFY(!heldNow());
        const int otherFd = ::open(other.c_str(), O_WRONLY | O_CLOEXEC);  // no writer of this file
        QVERIFY(otherFd >= 0);
        QVERIFY(!heldNow());
        QProcess appender;
        int fd = -1;
        if (flags < 0) {
            appender.start(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$0\"; echo ready; exec sleep 30"), m_path});
            QVERIFY(appender.waitForReadyRead(5000));
        } else {
            const QString link = m_dir->filePath(QStringLiteral("link.bin"));
            QVERIFY(QFile::link(m_path, link));
            fd = ::open(onDisk(link).c_str(), flags | O_CLOEXEC);
            QVERIFY(fd >= 0);
        }
        QCOMPARE(heldNow(), held);
        if (fd >= 0)
            ::close(fd);
        appender.kill();
        appender.waitForFinished();
        ::close(otherFd);
        QVERIFY(!heldNow());
    }

    // A rewrite of the same size that puts the old modification time back
    // still changes the inode's change time: a change.
    void changeTimeAloneIsAChange() {
        struct stat before {};
        QCOMPARE(::stat(onDisk(m_path).c_str(), &before), 0);
        FileWatch watch(onDisk(m_path), kFastSettle);
        QSignalSpy changed(&watch, &FileWatch::changed);
        QTest::qWait(20);  // a change time of its own
        writeFile(m_path, "v2");
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, onDisk(m_path).c_str(), times, 0), 0);
        struct stat after {};
        QCOMPARE(::stat(onDisk(m_path).c_str(), &after), 0);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kEventWaitMs);
    }

    // The name is used as the bytes given: one that is not UTF-8 is watched
    // too, not a look-alike with replacement characters.
    void nameThatIsNotUtf8() {
        const std::filesystem::path path = onDisk(m_dir->path()) / "game\xFF.bin";
        const RemovedAtEnd removed{path};  // QTemporaryDir cannot name it to remove it
        const auto write = [&](const char* text) {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            QVERIFY(file);
            QVERIFY(std::fputs(text, file) >= 0);
            QCOMPARE(std::fclose(file), 0);
        };
        write("v1");
        FileWatch watch(path, kFastSettle);
        QSignalSpy changed(&watch, &FileWatch::changed);
        write("v2");
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kEventWaitMs);
    }

private:
    static constexpr auto kFastSettle = 50ms;
    static constexpr int kFastQuietMs = 250;

    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(FileWatchTest)
#include "file_watch_test.moc"
