#include "romfix/sources/image_sources.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/romfix_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace romfix;
using namespace romfix::testing;
using namespace romfix::sources;

namespace {

// What a read handed over, one line per image or note:
//   "image roms/a.bin -> a.bin: read 3"         (relative path, outcome, bytes)
//   "note skipped roms/p.bin: FIFO: skipped, not opened"
QStringList describe(const std::filesystem::path& input, const ReadOptions& options = {}) {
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
    readInput(input, sink, options);
    return lines;
}

// Reads an input on a thread of its own, so that a read that never ends
// fails the test instead of hanging it.
QStringList describeOrStop(const std::filesystem::path& input, const ReadOptions& options) {
    auto read = std::async(std::launch::async, [input, options] { return describe(input, options); });
    if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        qFatal("reading %s did not end", input.c_str());
    return read.get();
}

int openDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// A ustar header of a member that claims `octalSize` bytes, with no data
// behind it: what a bomb's headers promise before any byte is inflated.
QByteArray tarHeaderClaiming(const QByteArray& name, const QByteArray& octalSize, char type = '0') {
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(124, 11, octalSize);
    header.replace(136, 11, "00000000000");
    header[156] = type;
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    header.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return header + QByteArray(1024, '\0');
}

// The gzip file of data, deflated at `level`: at 0 the data stands in the
// file as it is, so that one of its bytes can be flipped.
QByteArray gzipped(const QByteArray& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return done ? out : QByteArray();
}

QByteArray flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// The bytes of an archive holding members, as libarchive writes it.
QByteArray archiveOf(ArchiveFormat format, const QList<Member>& members) {
    QTemporaryDir dir;
    const QString path = dir.filePath("members");
    if (writeArchive(path, format, members) != QString())
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray tarOf(const QList<Member>& members) {
    return archiveOf(ArchiveFormat::Tar, members);
}

// A gzip member whose first deflate block has the type no block may have
// (BFINAL set, BTYPE 11): zlib stops at its first byte.
QByteArray firstBlockBad(QByteArray gz) {
    gz[10] = char(0x07);  // behind the 10-byte header without optional fields
    return gz;
}

// Bytes that deflate hardly shrinks, so that an archive holding them is as
// large as they are.
QByteArray noise(int size) {
    QByteArray bytes(size, '\0');
    quint32 state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = char(state >> 24);
    }
    return bytes;
}

// A zip written as a stream writes it: each member followed by a data
// descriptor, and here no central directory behind them.
QByteArray zipWithoutCentralDirectory(const QList<Member>& members) {
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        for (int n = 0; n < bytes; ++n)
            out += char((value >> (8 * n)) & 0xFF);
        return out;
    };
    QByteArray zip;
    for (const Member& member : members) {
        const quint32 crc = quint32(
            crc32(0, reinterpret_cast<const Bytef*>(member.bytes.constData()), uInt(member.bytes.size())));
        // Stored, sizes and CRC-32 in the descriptor (flag bit 3).
        zip += le(0x04034B50, 4) + le(20, 2) + le(0x0008, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0, 4) +
               le(0, 4) + le(quint32(member.name.size()), 2) + le(0, 2) + member.name + member.bytes;
        zip += le(0x08074B50, 4) + le(crc, 4) + le(quint32(member.bytes.size()), 4) +
               le(quint32(member.bytes.size()), 4);
    }
    return zip;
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

    // A gzip stream is read to its last trailer, and a check value that does
    // not match its data makes every image in it a read error: a flipped
    // data byte that still inflates is caught by the CRC-32 alone.
    void gzipCheckValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QByteArray payload = "g GCE payload bytes";
        const QByteArray gz = gzipped(payload);
        const QByteArray stored = gzipped(payload, 0);
        const QString crcError = "read error, damaged gzip data: CRC error";
        QTest::newRow("two members") << "two.bin.gz" << gzipped("abc") + gzipped("defg")
                                     << QStringList{"image two.bin.gz:two.bin -> two.bin: read 7"};
        QTest::newRow("bytes after the last member")
            << "tail.bin.gz" << gz + "not gzip"
            << QStringList{"image tail.bin.gz:tail.bin -> tail.bin: read 19"};
        QTest::newRow("CRC-32 flipped") << "crc.bin.gz" << flipped(gz, gz.size() - 8)
                                        << QStringList{"image crc.bin.gz:crc.bin -> crc.bin: " + crcError};
        QTest::newRow("data byte flipped")
            << "data.bin.gz" << flipped(stored, stored.indexOf("payload"))
            << QStringList{"image data.bin.gz:data.bin -> data.bin: " + crcError};
        QTest::newRow("length flipped")
            << "size.bin.gz" << flipped(gz, gz.size() - 1)
            << QStringList{
                   "image size.bin.gz:size.bin -> size.bin: read error, damaged gzip data: length error"};
        QTest::newRow("second member flipped")
            << "second.bin.gz" << gz + flipped(gz, gz.size() - 8)
            << QStringList{"image second.bin.gz:second.bin -> second.bin: " + crcError};
        QTest::newRow("cut short")
            << "cut.bin.gz" << gz.left(gz.size() - 4)
            << QStringList{"image cut.bin.gz:cut.bin -> cut.bin: read error, damaged gzip data: cut short"};

        const QByteArray tar =
            tarOf({{"a.bin", "first image"}, {"notes.txt", "text"}, {"b.bin", "second image"}});
        const QByteArray tgz = gzipped(tar);
        const QByteArray storedTar = gzipped(tar, 0);
        const QStringList bothFailed{"image t.tar.gz:a.bin -> a.bin: " + crcError,
                                     "image t.tar.gz:b.bin -> b.bin: " + crcError};
        QTest::newRow("tar.gz whole") << "t.tar.gz" << tgz
                                      << QStringList{"image t.tar.gz:a.bin -> a.bin: read 11",
                                                     "image t.tar.gz:b.bin -> b.bin: read 12"};
        QTest::newRow("tar.gz CRC-32 flipped") << "t.tar.gz" << flipped(tgz, tgz.size() - 8) << bothFailed;
        QTest::newRow("tar.gz data byte flipped")
            << "t.tar.gz" << flipped(storedTar, storedTar.indexOf("second image")) << bothFailed;
        QTest::newRow("tar.gz cut in its last block")
            << "t.tar.gz" << storedTar.left(storedTar.size() - 100)
            << QStringList{"image t.tar.gz:a.bin -> a.bin: read error, damaged gzip data: cut short",
                           "image t.tar.gz:b.bin -> b.bin: read error, damaged gzip data: cut short"};
    }

    void gzipCheckValues() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QVERIFY(!bytes.isEmpty());
        write(name, bytes);
        QCOMPARE(describe(local(name)), expected);
    }

    // A hard link member is the member it names, under its own name, through
    // other links too; symbolic links and special members are skipped with a
    // note when their name is an image name.
    void linksAndSpecialMembers_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("tar") << int(ArchiveFormat::Tar) << "links.tar";
        QTest::newRow("tar.gz") << int(ArchiveFormat::TarGz) << "links.tar.gz";
    }

    void linksAndSpecialMembers() {
        QFETCH(int, format);
        QFETCH(QString, name);
        // clang-format off
        const QList<Member> members{
            {"a.bin",       "AAAA"},
            {"raw/data",    "RRR"},
            {"b.bin",       {}, MemberType::HardLink,        "a.bin"},
            {"c.bin",       {}, MemberType::HardLink,        "raw/data"},
            {"d.bin",       {}, MemberType::HardLink,        "b.bin"},
            {"e.bin",       {}, MemberType::HardLink,        "later.bin"},
            {"later.bin",   "LL"},
            {"s.bin",       {}, MemberType::SymbolicLink,    "a.bin"},
            {"s.txt",       {}, MemberType::SymbolicLink,    "a.bin"},
            {"p.bin",       {}, MemberType::Fifo},
            {"n.bin",       {}, MemberType::CharacterDevice},
            {"folder.bin",  {}, MemberType::Folder},
        };
        // clang-format on
        QCOMPARE(writeArchive(name, ArchiveFormat(format), members), QString());
        const QStringList expected{
            "image " + name + ":a.bin -> a.bin: read 4",
            "image " + name + ":b.bin -> b.bin: read 4",
            "image " + name + ":c.bin -> c.bin: read 3",
            "image " + name + ":d.bin -> d.bin: read 4",
            "image " + name +
                ":e.bin -> e.bin: read error, hard link to a member the archive does not hold before it",
            "image " + name + ":later.bin -> later.bin: read 2",
            "note skipped " + name + ":s.bin: symbolic link: skipped",
            "note skipped " + name + ":p.bin: FIFO: skipped",
            "note skipped " + name + ":n.bin: character device: skipped",
        };
        QCOMPARE(describe(local(name)), expected);
    }

    // The bytes a hard link hands over are those of the member it names.
    void hardLinkBytes() {
        QCOMPARE(writeArchive("same.tar", ArchiveFormat::Tar,
                              {{"a.bin", "g GCE 1"}, {"b.bin", {}, MemberType::HardLink, "a.bin"}}),
                 QString());
        QList<QByteArray> images;
        SourceSink sink;
        sink.image = [&images](SourceImage& image) { images << toBytes(image.bytes); };
        QCOMPARE(readInput("same.tar", sink), std::size_t(2));
        QCOMPARE(images, (QList<QByteArray>{"g GCE 1", "g GCE 1"}));
    }

    // Only the central directory says where a zip's members end without
    // inflating them; a zip without one is reported as damaged.
    void zipWithoutItsCentralDirectory() {
        write("stream.zip", zipWithoutCentralDirectory({{"a.bin", "aaaa"}, {"b.bin", "bb"}}));
        QCOMPARE(describe("stream.zip"),
                 QStringList{"note error stream.zip: no zip central directory: not a zip archive, or a "
                             "damaged or cut-off one"});
    }

    // A member that is not an image is passed over unread: its data may be
    // damaged, or huge, without anything noticing.
    void zipSkipsOtherMembersUnread() {
        QCOMPARE(writeArchive("skip.zip", ArchiveFormat::Zip,
                              {{"a.bin", "aaaa"}, {"zeros.dat", QByteArray(8 << 20, '\0')}, {"z.bin", "zz"}}),
                 QString());
        QFile file("skip.zip");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray zip = file.readAll();
        const qsizetype data = zip.indexOf("zeros.dat") + 9;  // where its deflated data starts
        for (qsizetype at = data + 200; at < data + 400; ++at)
            zip[at] = char(zip[at] ^ 0x55);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(zip), zip.size());
        file.close();
        const QStringList expected{"image skip.zip:a.bin -> a.bin: read 4",
                                   "image skip.zip:z.bin -> z.bin: read 2"};
        QCOMPARE(describe("skip.zip"), expected);
    }

    // The limit counts the bytes a gzipped tar inflates to, whatever its
    // headers promise.
    void inflatedBytesAreCounted_data() {
        QTest::addColumn<QByteArray>("tar");
        QTest::addColumn<QStringList>("expected");
        const QStringList refused{"note error count.tar.gz: expands to more than 1 MiB: not read further"};
        QTest::newRow("zeros behind the tar's end")
            << tarOf({{"a.bin", "a"}}) + QByteArray(2 << 20, '\0') << refused;
        QTest::newRow("many empty members") << tarOf(QList<Member>(3000, Member{"empty.txt", {}})) << refused;
        QTest::newRow("large member")
            << tarOf({{"a.bin", "a"}, {"large.dat", QByteArray(2 << 20, 'x')}}) << refused;
        QTest::newRow("within the limit") << tarOf({{"a.bin", "a"}, {"some.dat", QByteArray(512 << 10, 'x')}})
                                          << QStringList{"image count.tar.gz:a.bin -> a.bin: read 1"};
    }

    void inflatedBytesAreCounted() {
        QFETCH(QByteArray, tar);
        QFETCH(QStringList, expected);
        QVERIFY(!tar.isEmpty());
        write("count.tar.gz", gzipped(tar));
        ReadOptions options;
        options.expansionLimit = 1 << 20;
        QCOMPARE(describe("count.tar.gz", options), expected);
    }

    // Damaged inputs, each with all that a read hands over: the images read
    // before the damage, then one line with the reason, and nothing that
    // loops or reads on behind it.
    void damagedInputs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");  // MiB of inflated data; 0 for the default
        QTest::addColumn<QStringList>("expected");
        const QByteArray payload = "g GCE payload bytes";
        const QByteArray gz = gzipped(payload);
        const QByteArray stored = gzipped(payload, 0);
        const QString badBlock = "read error, damaged gzip data: invalid block type";
        const QString cutShort = "read error, damaged gzip data: cut short";
        // clang-format off
        QTest::newRow("gzip, second member's data bad")
            << "two.bin.gz" << gzipped("abc") + firstBlockBad(gzipped("defg")) << qint64(0)
            << QStringList{"image two.bin.gz:two.bin -> two.bin: " + badBlock};
        QTest::newRow("gzip, second member cut short")
            << "two.bin.gz" << gzipped("abc") + gzipped("defg").left(12) << qint64(0)
            << QStringList{"image two.bin.gz:two.bin -> two.bin: " + cutShort};
        QTest::newRow("gzip, first deflate block bad")
            << "bad.bin.gz" << firstBlockBad(gz) << qint64(0)
            << QStringList{"image bad.bin.gz:bad.bin -> bad.bin: " + badBlock};
        QTest::newRow("tar.gz, first deflate block bad")
            << "bad.tar.gz" << firstBlockBad(gzipped(tarOf({{"a.bin", "a"}}))) << qint64(0)
            << QStringList{"note error bad.tar.gz: damaged gzip data: invalid block type"};
        QTest::newRow("gzip cut inside its header")
            << "cut.bin.gz" << gz.left(5) << qint64(0)
            << QStringList{"image cut.bin.gz:cut.bin -> cut.bin: " + cutShort};
        QTest::newRow("gzip cut behind its header")
            << "cut.bin.gz" << gz.left(10) << qint64(0)
            << QStringList{"image cut.bin.gz:cut.bin -> cut.bin: " + cutShort};
        QTest::newRow("gzip cut inside its data")
            << "cut.bin.gz" << stored.left(stored.indexOf("payload")) << qint64(0)
            << QStringList{"image cut.bin.gz:cut.bin -> cut.bin: " + cutShort};
        QTest::newRow("empty gzip")
            << "empty.bin.gz" << QByteArray() << qint64(0)
            << QStringList{"note error empty.bin.gz: not gzip-compressed data"};
        // clang-format on

        const QByteArray tar = tarOf({{"a.bin", "aaaa"}, {"b.bin", noise(5000)}, {"c.bin", "cc"}});
        QTest::newRow("tar cut inside its second member")
            << "cut.tar" << tar.left(512 + 512 + 512 + 2000) << qint64(0)
            << QStringList{"image cut.tar:a.bin -> a.bin: read 4",
                           "image cut.tar:b.bin -> b.bin: read error, Truncated tar archive"};
        QTest::newRow("tar cut inside its second header")
            << "cut.tar" << tar.left(512 + 512 + 100) << qint64(0)
            << QStringList{"image cut.tar:a.bin -> a.bin: read 4",
                           "note error cut.tar: Truncated tar archive"};

        // The sizes a 7z's headers promise, counted before a member is
        // skipped or read.
        QTest::newRow("7z promising more than the limit")
            << "big.7z"
            << archiveOf(ArchiveFormat::SevenZip, {{"big.dat", QByteArray(2 << 20, '\0')}, {"a.bin", "a"}})
            << qint64(1) << QStringList{"note error big.7z: expands to more than 1 MiB: not read further"};
        QTest::newRow("7z promising exactly the limit")
            << "big.7z"
            << archiveOf(ArchiveFormat::SevenZip,
                         {{"a.bin", "a"}, {"big.dat", QByteArray((1 << 20) - 1, '\0')}})
            << qint64(1) << QStringList{"image big.7z:a.bin -> a.bin: read 1"};
        QTest::newRow("7z promising one byte more than the limit")
            << "big.7z"
            << archiveOf(ArchiveFormat::SevenZip, {{"a.bin", "a"}, {"big.dat", QByteArray(1 << 20, '\0')}})
            << qint64(1)
            << QStringList{"image big.7z:a.bin -> a.bin: read 1",
                           "note error big.7z: expands to more than 1 MiB: not read further"};

        // A folder is no image, whatever its name.
        const QList<Member> folder{{"x.bin", {}, MemberType::Folder}, {"x.bin/y.bin", "y"}};
        for (const auto& [format, name] :
             {std::pair{ArchiveFormat::Zip, "folder.zip"}, std::pair{ArchiveFormat::SevenZip, "folder.7z"},
              std::pair{ArchiveFormat::Tar, "folder.tar"}})
            QTest::addRow("folder x.bin in %s", name)
                << name << archiveOf(format, folder) << qint64(0)
                << QStringList{QStringLiteral("image %1:x.bin/y.bin -> x.bin/y.bin: read 1").arg(name)};

        // What a gzipped tar inflates to, to the byte: its tar, then zeros.
        const QByteArray small = tarOf({{"a.bin", "a"}});
        const auto inflatingTo = [&small](qsizetype size) {
            return gzipped(small + QByteArray(size - small.size(), '\0'));
        };
        // Stored without the '/' a folder's name usually ends in.
        QTest::newRow("tar folder x.bin, no slash")
            << "bare.tar"
            << tarHeaderClaiming("x.bin", "00000000000", '5').left(512) + tarOf({{"x.bin/y.bin", "y"}})
            << qint64(0) << QStringList{"image bare.tar:x.bin/y.bin -> x.bin/y.bin: read 1"};
        QTest::newRow("tar.gz inflating exactly to the limit")
            << "exact.tar.gz" << inflatingTo(1 << 20) << qint64(1)
            << QStringList{"image exact.tar.gz:a.bin -> a.bin: read 1"};
        QTest::newRow("tar.gz inflating one byte more")
            << "over.tar.gz" << inflatingTo((1 << 20) + 1) << qint64(1)
            << QStringList{"note error over.tar.gz: expands to more than 1 MiB: not read further"};
    }

    void damagedInputs() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        QFETCH(QStringList, expected);
        QFile::remove(name);
        write(name, bytes);
        ReadOptions options;
        if (limit > 0)
            options.expansionLimit = limit << 20;
        QCOMPARE(describeOrStop(local(name), options), expected);
    }

    // The excluded folder and all below it are left out, however its path
    // is spelled; one that does not exist leaves out nothing.
    void excludedFolder_data() {
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<QStringList>("expected");
        const QStringList withoutOut{"image work/a.bin -> a.bin: read 1",
                                     "image work/sub/b.bin -> sub/b.bin: read 2"};
        QTest::newRow("as given") << "work/out" << withoutOut;
        QTest::newRow("other spelling") << "./work//out/" << withoutOut;
        QTest::newRow("absolute") << m_dir.filePath("work/out") << withoutOut;
        QTest::newRow("through a link") << "out-link" << withoutOut;
        QTest::newRow("not there") << "work/none"
                                   << QStringList{"image work/a.bin -> a.bin: read 1",
                                                  "image work/out/a.bin -> out/a.bin: read 3",
                                                  "image work/out/out/a.bin -> out/out/a.bin: read 4",
                                                  "image work/sub/b.bin -> sub/b.bin: read 2"};
        QTest::newRow("the input itself") << "work" << QStringList{};
    }

    void excludedFolder() {
        QFETCH(QString, excluded);
        QFETCH(QStringList, expected);
        if (!QFile::exists("work")) {
            write("work/a.bin", "a");
            write("work/sub/b.bin", "bb");
            write("work/out/a.bin", "ccc");
            write("work/out/out/a.bin", "dddd");
            QCOMPARE(::symlink("work/out", "out-link"), 0);
        }
        ReadOptions options;
        options.excludedFolder = local(excluded);
        QCOMPARE(describe("work", options), expected);
    }

    void missingArchive() {
        QCOMPARE(describe("gone.zip"), QStringList{"image gone.zip -> : file not found"});
    }
};

QTEST_GUILESS_MAIN(ImageSourcesTest)
#include "image_sources_test.moc"
