#include "romfix/sources/image_sources.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/romfix_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace romfix;
using namespace romfix::testing;
using namespace romfix::sources;

namespace {

// What a read handed over, one line per image or note:
//   "image roms/a.bin -> a.bin: read 3"         (relative path, outcome, bytes)
//   "note skipped roms/p.bin: FIFO: skipped, not opened"
QStringList describe(const std::filesystem::path& input) {
    QStringList lines;
    SourceSink sink;
    sink.image = [&lines](SourceImage& image) {
        static const char* const outcomes[] = {"read", "file not found", "too large", "read error"};
        QString line = QStringLiteral("image %1 -> %2: %3")
                           .arg(QString::fromStdString(image.name),
                                image.unsafeName ? QStringLiteral("(unsafe)")
                                                 : QString::fromStdString(image.relative.string()),
                                QString::fromLatin1(outcomes[int(image.outcome)]));
        if (image.outcome == ReadOutcome::Read)
            line += QStringLiteral(" %1").arg(image.bytes.size());
        if (image.outcome == ReadOutcome::ReadError)
            line += ", " + QString::fromStdString(image.reason);
        lines << line;
    };
    sink.note = [&lines](const SourceNote& note) {
        lines << QStringLiteral("note %1 %2: %3")
                     .arg(note.kind == SourceNote::Kind::Skipped ? "skipped" : "error",
                          QString::fromStdString(note.name), QString::fromStdString(note.text));
    };
    readInput(input, sink);
    return lines;
}

int openDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// A ustar header of a member that claims `octalSize` bytes, with no data
// behind it: what a bomb's headers promise before any byte is inflated.
QByteArray tarHeaderClaiming(const QByteArray& name, const QByteArray& octalSize) {
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(124, 11, octalSize);
    header.replace(136, 11, "00000000000");
    header[156] = '0';
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    header.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return header + QByteArray(1024, '\0');
}

}  // namespace

class ImageSourcesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes) { return writeFile(m_dir, name, bytes); }

    std::filesystem::path local(const QString& path) { return QFile::encodeName(path).toStdString(); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Every *.bin in and below the folder, any case, in path order; other
    // files are not images. Names start with the folder as given.
    void folderTree() {
        write("tree/b.bin", "bb");
        write("tree/a.BIN", "a");
        write("tree/sub/c.bin", "ccc");
        write("tree/sub/notes.txt", "x");
        write("tree/sub-2/d.bin", "dddd");
        write("tree/z/deeper/e.Bin", "eeeee");
        QVERIFY(QDir().mkpath("tree/empty"));
        const QStringList expected{
            "image tree/a.BIN -> a.BIN: read 1",
            "image tree/b.bin -> b.bin: read 2",
            "image tree/sub/c.bin -> sub/c.bin: read 3",
            "image tree/sub-2/d.bin -> sub-2/d.bin: read 4",
            "image tree/z/deeper/e.Bin -> z/deeper/e.Bin: read 5",
        };
        QCOMPARE(describe("tree"), expected);
        QCOMPARE(describe("tree/").first(), QString("image tree/a.BIN -> a.BIN: read 1"));
    }

    // Special files are skipped unopened; a link loop or a dangling link is
    // an error for that entry only; a link to a folder is not followed.
    void badFolderEntries() {
        write("bad/good.bin", "good");
        QCOMPARE(::mkfifo("bad/pipe.bin", 0644), 0);
        QCOMPARE(::mkfifo("bad/pipe.txt", 0644), 0);
        QCOMPARE(::symlink("loop.bin", "bad/loop.bin"), 0);
        QCOMPARE(::symlink("nowhere", "bad/dangling.bin"), 0);
        QCOMPARE(::symlink("..", "bad/up"), 0);
        QCOMPARE(::symlink("good.bin", "bad/link.bin"), 0);
        QCOMPARE(::symlink("/dev/null", "bad/null.bin"), 0);
        QStringList lines = describe("bad");
        std::sort(lines.begin(), lines.end());
        const QStringList expected{
            "image bad/dangling.bin -> dangling.bin: read error, No such file or directory",
            "image bad/good.bin -> good.bin: read 4",
            "image bad/link.bin -> link.bin: read 4",
            "image bad/loop.bin -> loop.bin: read error, Too many levels of symbolic links",
            "note skipped bad/null.bin: links to a character device: skipped, not opened",
            "note skipped bad/pipe.bin: FIFO: skipped, not opened",
            "note skipped bad/up: symbolic link to a folder: not followed",
        };
        QCOMPARE(lines, expected);
    }

    void emptyFolder() {
        QVERIFY(QDir().mkpath("nothing/sub"));
        write("nothing/sub/readme.txt", "no images");
        QCOMPARE(describe("nothing"), QStringList{});
    }

    // Read one at a time: no descriptor stays open behind an image.
    void manySmallFiles() {
        constexpr int kFiles = 10000;
        QVERIFY(QDir().mkpath("many/a"));
        QVERIFY(QDir().mkpath("many/b"));
        for (int n = 0; n < kFiles; ++n)
            write(QStringLiteral("many/%1/%2.bin").arg(n % 2 ? "a" : "b").arg(n, 5, 10, QChar('0')), "g GCE");
        const int before = openDescriptors();
        int images = 0;
        int most = 0;
        SourceSink sink;
        sink.image = [&](SourceImage& image) {
            QCOMPARE(image.outcome, ReadOutcome::Read);
            if (++images % 500 == 0)
                most = std::max(most, openDescriptors());
        };
        QCOMPARE(readInput("many", sink), std::size_t(kFiles));
        QCOMPARE(images, kFiles);
        QVERIFY2(most <= before + 1, qPrintable(QStringLiteral("%1 open, %2 before").arg(most).arg(before)));
        QCOMPARE(openDescriptors(), before);
    }

    void imageFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("32768 bytes") << "32768" << "image file-32768.bin -> file-32768.bin: read 32768";
        QTest::newRow("32769 bytes") << "32769" << "image file-32769.bin -> file-32769.bin: too large";
        QTest::newRow("missing")     << "missing" << "image file-missing.bin -> file-missing.bin: file not found";
        QTest::newRow("FIFO")        << "fifo" << "image file-fifo.bin -> file-fifo.bin: read error, not a regular file";
        QTest::newRow("device")      << "device" << "image /dev/null -> null: read error, not a regular file";
        // clang-format on
    }

    void imageFile() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QString path = "file-" + kind + ".bin";
        if (kind == "32768" || kind == "32769")
            write(path, QByteArray(kind.toInt(), 'x'));
        if (kind == "fifo")
            QCOMPARE(::mkfifo(qPrintable(path), 0644), 0);
        if (kind == "device")
            path = "/dev/null";
        QCOMPARE(describe(local(path)), QStringList{expected});
    }

    // The same members through each multi-member format: *.bin members in
    // archive order, other members and folders left out, one too large
    // refused from its header.
    void archives_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        // clang-format off
        QTest::newRow("zip")    << int(ArchiveFormat::Zip)      << "games.zip";
        QTest::newRow("7z")     << int(ArchiveFormat::SevenZip) << "games.7z";
        QTest::newRow("tar")    << int(ArchiveFormat::Tar)      << "games.tar";
        QTest::newRow("tar.gz") << int(ArchiveFormat::TarGz)    << "games.tar.gz";
        QTest::newRow("tgz")    << int(ArchiveFormat::TarGz)    << "Games.TGZ";
        // clang-format on
    }

    void archives() {
        QFETCH(int, format);
        QFETCH(QString, name);
        const QList<Member> members{
            {"sub/b.bin", "bb"},
            {"a.BIN", "a"},
            {"manual.txt", "text"},
            {"big.bin", QByteArray(40000, 'x')},
            {"./c.bin", QByteArray(32768, 'c')},
        };
        QCOMPARE(writeArchive(name, ArchiveFormat(format), members), QString());
        const QStringList expected{
            "image " + name + ":sub/b.bin -> sub/b.bin: read 2",
            "image " + name + ":a.BIN -> a.BIN: read 1",
            "image " + name + ":big.bin -> big.bin: too large",
            "image " + name + ":./c.bin -> c.bin: read 32768",
        };
        QCOMPARE(describe(local(name)), expected);
    }

    // One image, named after the file without .gz, whatever its name; more
    // than an image may hold is refused after reading one byte too many.
    void gzip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("x.bin.gz")  << "x.bin.gz" << 3     << "image x.bin.gz:x.bin -> x.bin: read 3";
        QTest::newRow("Y.GZ")      << "Y.GZ"     << 32768 << "image Y.GZ:Y -> Y: read 32768";
        QTest::newRow("too large") << "big.bin.gz" << 32769 << "image big.bin.gz:big.bin -> big.bin: too large";
        // clang-format on
    }

    void gzip() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, expected);
        QCOMPARE(writeArchive(name, ArchiveFormat::Gzip, {{"data", QByteArray(size, 'g')}}), QString());
        QCOMPARE(describe(local(name)), QStringList{expected});
    }

    // Names that must never become paths under an output folder.
    void memberNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("safe");
        // clang-format off
        QTest::newRow("plain")        << QByteArray("x.bin")              << true;
        QTest::newRow("sub folder")   << QByteArray("sub/x.bin")          << true;
        QTest::newRow("dot part")     << QByteArray("./sub/./x.bin")      << true;
        QTest::newRow("UTF-8")        << QByteArray("lat\xc3\xa9.bin")    << true;
        QTest::newRow("parent")       << QByteArray("../../x.bin")        << false;
        QTest::newRow("inner parent") << QByteArray("sub/../../x.bin")    << false;
        QTest::newRow("absolute")     << QByteArray("/etc/x.bin")         << false;
        QTest::newRow("Latin-1")      << QByteArray("lat\xe9.bin")        << false;
        QTest::newRow("overlong /")   << QByteArray("\xc0\xaf.bin")       << false;
        QTest::newRow("surrogate")    << QByteArray("\xed\xa0\x80.bin")   << false;
        QTest::newRow("empty")        << QByteArray()                     << false;
        // clang-format on
    }

    void memberNames() {
        QFETCH(QByteArray, name);
        QFETCH(bool, safe);
        QCOMPARE(isSafeMemberName(name.toStdString()), safe);
    }

    // Hostile names are still read and reported, but marked unsafe.
    void hostileMembers() {
        QCOMPARE(
            writeArchive("hostile.tar", ArchiveFormat::Tar,
                         {{"../../x.bin", "1"}, {"/etc/x.bin", "2"}, {"lat\xe9.bin", "3"}, {"ok.bin", "4"}}),
            QString());
        const QStringList lines = describe("hostile.tar");
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("image hostile.tar:../../x.bin -> (unsafe): read 1"));
        QCOMPARE(lines[1], QString("image hostile.tar:/etc/x.bin -> (unsafe): read 1"));
        QVERIFY2(lines[2].endsWith(" -> (unsafe): read 1"), qPrintable(lines[2]));
        QCOMPARE(lines[3], QString("image hostile.tar:ok.bin -> ok.bin: read 1"));
    }

    // A broken archive is an error for it with libarchive's reason; members
    // read before the fault stay reported.
    void corruptArchives_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("images");
        // clang-format off
        QTest::newRow("not a zip")  << "junk.zip" << QByteArray(3000, 'j') << 0;
        QTest::newRow("not a 7z")   << "junk.7z"  << QByteArray("7z\xbc\xaf\x27\x1c junk", 11) << 0;
        QTest::newRow("not a gz")   << "junk.bin.gz" << QByteArray("plain bytes") << 0;
        QTest::newRow("empty tar.gz") << "empty.tar.gz" << QByteArray() << 0;
        // clang-format on
    }

    void corruptArchives() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, images);
        write(name, bytes);
        const QStringList lines = describe(local(name));
        QCOMPARE(lines.filter("image ").size(), images);
        const QStringList errors = lines.filter("note error " + name + ": ");
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].size() > QString("note error " + name + ": ").size());
    }

    // Cut short inside the second member: the first is reported, then the
    // archive's own reason for the rest.
    void truncatedArchives_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        // clang-format off
        QTest::newRow("zip")    << int(ArchiveFormat::Zip)    << "cut.zip";
        QTest::newRow("tar.gz") << int(ArchiveFormat::TarGz)  << "cut.tar.gz";
        QTest::newRow("7z")     << int(ArchiveFormat::SevenZip) << "cut.7z";
        // clang-format on
    }

    void truncatedArchives() {
        QFETCH(int, format);
        QFETCH(QString, name);
        QByteArray noise(20000, '\0');
        for (int n = 0; n < noise.size(); ++n)
            noise[n] = char((n * 7919) >> 3);
        QCOMPARE(writeArchive(name, ArchiveFormat(format), {{"a.bin", "aaaa"}, {"b.bin", noise}}), QString());
        QFile file(name);
        QVERIFY(file.resize(file.size() / 2));
        const QStringList lines = describe(local(name));
        QVERIFY2(!lines.isEmpty(), "nothing reported");
        QVERIFY2(lines.filter("note error").size() + lines.filter("read error").size() >= 1,
                 qPrintable(lines.join('\n')));
    }

    // A member promising gigabytes ends the archive before a byte of it is
    // inflated.
    void bombIsRefused() {
        const QByteArray tar = tarHeaderClaiming("huge.dat", "77777777777");
        QCOMPARE(writeArchive("bomb.tar.gz", ArchiveFormat::Gzip, {{"data", tar}}), QString());
        QElapsedTimer timer;
        timer.start();
        const QStringList lines = describe("bomb.tar.gz");
        QCOMPARE(lines,
                 QStringList{"note error bomb.tar.gz: expands to more than 256 MiB: not read further"});
        QVERIFY(timer.elapsed() < 10000);
    }

    // A member whose header claims more than an image may hold is refused
    // from the header, even when its data is not there at all.
    void largeMemberRefusedFromItsHeader() {
        const QByteArray tar = tarHeaderClaiming("huge.bin", "77777777777");
        write("claims.tar", tar);
        const QStringList lines = describe("claims.tar");
        QVERIFY2(!lines.isEmpty(), "nothing reported");
        QCOMPARE(lines[0], QString("image claims.tar:huge.bin -> huge.bin: too large"));
    }

    void missingArchive() {
        QCOMPARE(describe("gone.zip"), QStringList{"image gone.zip -> : file not found"});
    }
};

QTEST_GUILESS_MAIN(ImageSourcesTest)
#include "image_sources_test.moc"
