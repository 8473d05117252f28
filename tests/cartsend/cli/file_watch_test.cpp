// The watch behind cartsend-cli --watch: one emission per build, whether the
// file is rewritten in place or replaced by a rename, none for other files;
// its folder removed and made again, missing at the start, or a link on the
// way repointed do not end it.

#include "cartsend/cli/file_watch.h"

#include "tests/cartsend/cli/folder_tree.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
        QTRY_COMPARE(changed.size(), 1);
        (secondByRename ? replaceFile : writeFile)(m_path, "v3");
        QTRY_COMPARE(changed.size(), 2);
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
        QTRY_COMPARE(changed.size(), 1);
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
        QTRY_COMPARE(changed.size(), 1);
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
        QTRY_COMPARE(calls, 2);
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
        QTRY_COMPARE(seen, QList<QByteArray>{"v2"});
        writeFile(path, "v3");
        QTRY_COMPARE(seen, (QList<QByteArray>{"v2", "v3"}));
        if (others.isEmpty())
            return;
        tree.play(others);
        QTest::qWait(kFastQuietMs);
        QCOMPARE(seen, (QList<QByteArray>{"v2", "v3"}));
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
        QTRY_COMPARE(changed.size(), 1);
    }

private:
    static constexpr auto kFastSettle = 50ms;
    static constexpr int kFastQuietMs = 250;

    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(FileWatchTest)
#include "file_watch_test.moc"
