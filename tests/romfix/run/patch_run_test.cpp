// One image's run from its file: what is read, what is refused, and what
// the run hands the front ends.

#include "romfix/run/patch_run.h"
#include "tests/support/romfix_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <filesystem>

using namespace romfix;
using namespace romfix::testing;

// QTest::addColumn and QFETCH carry each value in a QVariant, so RunOutcome has to be a registered
// metatype before the data tables can hold it. The macro needs the qualified name and has to stand
// outside any namespace.
Q_DECLARE_METATYPE(romfix::RunOutcome)

class PatchRunTest : public QObject {
    Q_OBJECT

private:
    // One folder serves all the tests and is removed with the object, so two tests that write the
    // same file name would overwrite each other's file.
    QTemporaryDir m_dir;

    // The qualified call is needed: this member hides the namespace function of the same name, so
    // an unqualified call would find only the two-argument version and not compile.
    std::filesystem::path writeFile(const QString& name, const QByteArray& bytes) {
        return romfix::testing::writeFile(m_dir, name, bytes).toStdString();
    }

private slots:
    // Qt Test runs this slot before the others and skips them all if it fails, so no test works
    // with an unusable folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void signatureAndSize_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<RunOutcome>("outcome");
        const QByteArray sig = "g GCE ";
        // clang-format off
        QTest::newRow("empty file")       << QByteArray()                 << RunOutcome::NotValid;
        QTest::newRow("1 byte")           << sig.left(1)                  << RunOutcome::NotValid;
        QTest::newRow("5 bytes")          << sig.left(5)                  << RunOutcome::NotValid;
        // All six signature bytes match, so the image gets past the signature check and fails only
        // afterwards, in the header.
        QTest::newRow("signature only")   << sig                          << RunOutcome::HeaderOverrun;
        // Differs from the signature only in the case of its first letter, which pins the
        // comparison as case-sensitive.
        QTest::newRow("upper-case first") << QByteArray("G GCE 1983")     << RunOutcome::NotValid;
        QTest::newRow("full header")      << cartridge(hex("BD F1 4C"))   << RunOutcome::Patched;
        // The two size rows sit on either side of the limit: 32768 bytes is still accepted, one
        // more is not.
        QTest::newRow("32768 bytes")      << padded(cartridge({}), 32768) << RunOutcome::NotPatched;
        QTest::newRow("32769 bytes")      << padded(cartridge({}), 32769) << RunOutcome::NotValid;
        // clang-format on
    }

    void signatureAndSize() {
        QFETCH(QByteArray, bytes);
        QFETCH(RunOutcome, outcome);
        // The row's tag doubles as the file name, so each row reads its own file; a new tag must
        // also be usable as a name in the folder.
        const PatchRun run = runPatch(writeFile(QTest::currentDataTag(), bytes));
        QCOMPARE(run.outcome, outcome);
        // Every file that was read has its checksums, a refused one too; one
        // too large is refused unread.
        QCOMPARE(run.loaded.has_value(), bytes.size() <= kMaxImageSize);
        QCOMPARE(run.patched.has_value(), outcome == RunOutcome::Patched);
        // HeaderOverrun counts as accepted here: size and header are already filled in then,
        // although no report follows.
        const bool accepted = outcome != RunOutcome::NotValid;
        QCOMPARE(run.size.has_value(), accepted);
        QCOMPARE(run.header.has_value(), accepted);
        if (accepted) {
            QCOMPARE(*run.size, int(bytes.size()));
            // left(10) stops at the end of shorter data, so the signature-only row compares just
            // its 6 bytes.
            QCOMPARE(QByteArray::fromStdString(*run.header), bytes.left(10));
        }
        QCOMPARE(run.report.has_value(), outcome == RunOutcome::Patched || outcome == RunOutcome::NotPatched);
        if (outcome != RunOutcome::Patched)
            QCOMPARE(toBytes(run.image), run.loaded ? bytes : QByteArray());
    }

    // Every byte value, including CR, LF, 0x1A and NUL, comes back unchanged.
    void loadedImageHoldsTheFileBytes() {
        QByteArray bytes = cartridge({});
        for (int value = 0; value < 256; ++value)
            bytes.append(char(value));
        bytes.append("\r\n\x1a\r", 4);
        const PatchRun run = runPatch(writeFile("all-bytes.bin", bytes));
        // Checked first because the byte comparison only makes sense for an image the patcher left
        // alone.
        QCOMPARE(run.outcome, RunOutcome::NotPatched);
        QCOMPARE(toBytes(run.image), bytes);
    }

    // A huge (sparse) file with the signature is refused from its size; reading
    // it would need a gigabyte of memory.
    void oversizedFileIsRefusedUnread() {
        const QString path = m_dir.filePath("huge.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With a good signature in place, the size is the only ground left for refusal.
        QVERIFY(file.write(cartridge({})) > 0);
        QVERIFY(file.resize(qint64(1) << 30));
        file.close();
        const PatchRun run = runPatch(path.toStdString());
        QCOMPARE(run.outcome, RunOutcome::NotValid);
        QVERIFY(run.image.empty());
        // NotValid alone could also come from a file that was read; the absent checksums show that
        // this one was not.
        QVERIFY(!run.loaded.has_value());
    }

    void missingAndUnreadablePaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<RunOutcome>("outcome");
        // clang-format off
        QTest::newRow("no such file")      << "missing.bin"         << RunOutcome::FileNotFound;
        QTest::newRow("no such directory") << "nowhere/missing.bin" << RunOutcome::FileNotFound;
        QTest::newRow("a directory")       << "subdir"              << RunOutcome::ReadError;
        // Without a writer, a FIFO opened the plain way blocks the reader.
        QTest::newRow("a FIFO")            << "fifo.bin"            << RunOutcome::ReadError;
        QTest::newRow("empty path")        << ""                    << RunOutcome::FileNotFound;
        // clang-format on
    }

    void missingAndUnreadablePaths() {
        QFETCH(QString, name);
        QFETCH(RunOutcome, outcome);
        QVERIFY(QDir(m_dir.path()).mkpath("subdir"));
        const QString fifo = m_dir.filePath("fifo.bin");
        // The slot runs once per row in the same folder, and mkfifo fails on an existing path, so
        // only the first row creates it.
        if (!QFile::exists(fifo))
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Joining an empty name to the folder would yield the folder itself and repeat the
        // directory case, so the empty path is built separately.
        const std::filesystem::path path = name.isEmpty()
                                               ? std::filesystem::path()
                                               : std::filesystem::path(m_dir.filePath(name).toStdString());
        const PatchRun run = runPatch(path);
        QCOMPARE(run.outcome, outcome);
        QVERIFY(run.image.empty());
        QVERIFY(!run.loaded.has_value());
        // A reason is expected for ReadError and for no other outcome in the table.
        QCOMPARE(run.reason.empty(), outcome != RunOutcome::ReadError);
    }

    // The whole road of a patched image: the header, the title, the report
    // and the checksums of both versions.
    void patchedImage() {
        const QByteArray bytes = headerWithTitleAbc() + hex("BD F1 4C");  // JSR $F14C at 22
        const PatchRun run = runPatch(writeFile("intpia.bin", bytes));
        QCOMPARE(run.outcome, RunOutcome::Patched);
        QCOMPARE(*run.title, std::string("ABC\r"));
        QCOMPARE(*run.headerEnd, 22);
        QCOMPARE(run.report->counters.intpiaPatches, std::int16_t(1));
        QCOMPARE(run.report->finalLength, 25 + 25);
        // The call's operand changes from $F14C to $0019, which is 25: the 22 header bytes plus
        // the 3-byte JSR. It therefore points just past the original data, at the first of the 25
        // appended bytes, which bring the image to 50.
        QCOMPARE(toBytes(run.image).left(25), headerWithTitleAbc() + hex("BD 00 19"));
        QCOMPARE(int(run.image.size()), 50);
        QCOMPARE(run.loaded->sha1, checksumsOf(toImage(bytes)).sha1);
        // The second set of checksums must describe the image as returned, appended bytes
        // included, not the file.
        QCOMPARE(run.patched->sha1, checksumsOf(run.image).sha1);
        QVERIFY(run.patched->crc32 != run.loaded->crc32);
    }

    void checksums_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("crc32");
        QTest::addColumn<QString>("sha1");
        // The published check values of both functions.
        QTest::newRow("empty") << QByteArray() << "00000000"
                               << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
        QTest::newRow("abc") << QByteArray("abc") << "352441c2"
                             << "a9993e364706816aba3e25717850c26c9cd0d89d";
        QTest::newRow("123456789") << QByteArray("123456789") << "cbf43926"
                                   << "f7c3bc1d808e04732adf679965ccc34ca7ae3441";
    }

    void checksums() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, crc32);
        QFETCH(QString, sha1);
        const Checksums sums = checksumsOf(toImage(bytes));
        // Compared as text, so the format is pinned too: lower-case hex with leading zeros kept,
        // as the empty input's eight zeros show.
        QCOMPARE(QString::fromStdString(sums.crc32), crc32);
        QCOMPARE(QString::fromStdString(sums.sha1), sha1);
    }
};

// Supplies a main without a GUI application, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PatchRunTest)
#include "patch_run_test.moc"
