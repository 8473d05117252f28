// The watch behind cartsend-cli --watch: one emission per build, whether the
// file is rewritten in place or replaced by a rename, none for other files.

#include "cartsend/cli/file_watch.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace cartsend::cli;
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
        FileWatch watch(m_path, kSettle);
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
        FileWatch watch(m_path, 300ms);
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
        FileWatch watch(m_path, kSettle);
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
        FileWatch watch(m_path, kSettle);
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

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(FileWatchTest)
#include "file_watch_test.moc"
