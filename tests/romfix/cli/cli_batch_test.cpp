// romfix-cli over collections: folders, archives and several inputs in one
// run, end to end through the program.

#include "romfix/patch/patch_engine.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/cli_run.h"
#include "tests/support/romfix_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace romfix;
using namespace romfix::testing;

namespace {

// JSR $F14C, then LDA #$9F; STA $D002, behind the title "ABC": 30 -> 55 bytes.
QByteArray intpiaImage() {
    // The title ends at offset 20 and the header's closing zero is at 21, so the JSR starts at 22,
    // the LDA at 25 and the STA at 27. The offsets expected further down come from this layout.
    return headerStart() + hex("F8 50 20 D8 41 42 43 80 00") + hex("BD F1 4C 86 9F B7 D0 02");
}

// JSR $F18B, then the CNTRL case: 27 -> 60 bytes.
QByteArray intallImage() {
    // Thirteen bytes of code behind a 14-byte header make the 27. LDB #$00 stands between the LDA
    // and the STA here, and LDD #$4100 follows the store.
    return cartridge(hex("BD F1 8B 86 9F C6 00 B7 D0 02 CC 41 00"));
}

// Nothing to patch: 83 bytes whose CRC-32 starts with a zero digit.
QByteArray plainImage() {
    // 0x12 is the 6809's NOP, so there is no call or load to redirect. 14 header bytes and 69 of
    // these make 83, and the zero digits at the front of the CRC show whether checksums are padded
    // to eight digits.
    return cartridge(QByteArray(69, '\x12'));
}

// Starts with a capital G where a cartridge has a small one. The JSR $F14C at the end would be a
// patch site in a valid image, so a run that overlooked the header would have something to change.
QByteArray badImage() {
    return QByteArray("G GCE 1983") + hex("80 FD 0D 00 BD F1 4C");
}

// Gives the bytes the program is expected to write, by calling the engine directly. Comparing with
// it shows that the program passes images through and writes them faithfully; that the engine's
// own result is right rests on the literal checksums and changes in folderTree(). The image may
// grow in place, as from 30 to 55 bytes.
QByteArray patchedByTheEngine(const QByteArray& bytes) {
    Image image = toImage(bytes);
    patchImage(image, readTitleList(image).headerEnd);
    return toBytes(image);
}

// What one run gave: exit code and both output streams from the base, and the parsed lines, which
// stay empty without --json.
struct Result : CliRun {
    QList<QJsonObject> objects;  // one per line with --json
};

// "outcome file written" per object, "-" for a null written.
QStringList summary(const QList<QJsonObject>& objects) {
    QStringList lines;
    for (const QJsonObject& object : objects) {
        // A missing key is undefined rather than null, so it would show as an empty word instead
        // of "-" and fail the comparison.
        const QJsonValue written = object.value("written");
        lines << QStringLiteral("%1 %2 %3")
                     .arg(object.value("outcome").toString(), object.value("file").toString(),
                          written.isNull() ? QStringLiteral("-") : written.toString());
    }
    return lines;
}

// Every file below path, relative to it, sorted.
QStringList filesBelow(const QString& path) {
    QStringList files;
    // System adds FIFOs, devices and broken links, and Hidden adds dot files, so a stray or
    // temporary file left by the program shows up in the list too.
    QDirIterator it(path, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(path).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting makes the list comparable.
    files.sort();
    return files;
}

}  // namespace

// Lets archives_data() use a member list as a column type.
Q_DECLARE_METATYPE(QList<romfix::testing::Member>)

class RomfixCliBatchTest : public QObject {
    Q_OBJECT

private:
    // Shared by all slots and not emptied between them, so each test has to keep to names of its
    // own. The order counts for "out": folderTree() expects nothing but its two files there, and
    // archives() later adds a folder per archive.
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes) { return writeFile(m_dir, name, bytes); }

    // The marker makes a missing file fail the comparison with a telling value, where an empty
    // result could pass for an empty file.
    QByteArray read(const QString& name) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Runs in the temporary folder, so that names are short and relative.
    Result run(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(ROMFIX_CLI_PATH), arguments);
        Result result{finished(process), {}};
        // Nothing is parsed in this case, so objects stays empty and a test has to check the exit
        // code before it indexes the list.
        if (result.exitCode == -1)
            return result;
        if (arguments.contains("--json")) {
            for (const QByteArray& line : result.out.split('\n')) {
                // The output ends with a newline, so the split leaves an empty last piece.
                if (line.isEmpty())
                    continue;
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(line, &error);
                if (error.error != QJsonParseError::NoError || !document.isObject()) {
                    qWarning("not a JSON object: %s", line.constData());
                    // QVERIFY returns without a value and cannot be used in this function. An exit
                    // code that no test expects makes the caller's own check fail instead.
                    result.exitCode = -2;
                }
                // A line that did not parse still adds an empty object, which keeps positions in
                // the list in step with the lines.
                result.objects << document.object();
            }
        }
        return result;
    }

private slots:
    // When this fails, Qt Test runs none of the other slots, so they need not check the folder
    // again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A folder tree: every *.bin in path order, each patched one written
    // under its path inside the folder, nothing else written.
    void folderTree() {
        // The capital extension of c.BIN shows that *.bin is matched without regard to case;
        // readme.txt must leave no trace, neither a line nor a copy.
        write("tree/a.bin", intpiaImage());
        write("tree/bad.bin", badImage());
        write("tree/sub/b.bin", plainImage());
        write("tree/sub/deep/c.BIN", intallImage());
        write("tree/sub/readme.txt", "not an image");

        Result result = run({"--json", "tree", "--out-dir", "out"});
        QCOMPARE(result.exitCode, 2);  // bad.bin was refused
        // The refused image keeps its place in the order, so index 1 is bad.bin and index 2 is
        // sub/b.bin in the checks that follow.
        QCOMPARE(summary(result.objects), (QStringList{
                                              "patched tree/a.bin out/a.bin",
                                              "not valid tree/bad.bin -",
                                              "not patched tree/sub/b.bin -",
                                              "patched tree/sub/deep/c.BIN out/sub/deep/c.BIN",
                                          }));
        // Paths below the output folder leave out "tree" but keep "sub/deep" and the case of the
        // extension.
        QCOMPARE(filesBelow(m_dir.filePath("out")), (QStringList{"a.bin", "sub/deep/c.BIN"}));
        QCOMPARE(read("out/a.bin"), patchedByTheEngine(intpiaImage()));
        QCOMPARE(read("out/sub/deep/c.BIN"), patchedByTheEngine(intallImage()));

        const QJsonObject a = result.objects[0];
        // The checksums are literals and not computed here, so they also hold the engine's output
        // to fixed bytes.
        QCOMPARE(a.value("crc32").toString(), QString("c82a9507"));
        QCOMPARE(a.value("sha1").toString(), QString("aabfb44f4a87fcf732d4a7aeaeceff2e3d0125aa"));
        QCOMPARE(a.value("patched_crc32").toString(), QString("3d320989"));
        QCOMPARE(a.value("patched_sha1").toString(), QString("be21038fbc3e77c2384efdf63de9eebe70f1cb4c"));
        // Each entry is offset, old byte, new byte. The opcodes at 22 and 25 stay, so they are not
        // listed. F1 4C becomes 00 1E, and 0x1E is 30, the old length of the image: the call now
        // goes to the code appended at the end.
        QCOMPARE(
            a.value("changes").toArray(),
            (QJsonArray{QJsonArray{23, 0xF1, 0x00}, QJsonArray{24, 0x4C, 0x1E}, QJsonArray{26, 0x9F, 0xDF}}));
        // 30 old bytes and 25 appended ones give the 55 of the patched image.
        QCOMPARE(a.value("appended").toObject(), (QJsonObject{{"offset", 30}, {"length", 25}}));
        // A site's offset is that of its opcode, one less than the first byte changed in it: 22
        // and 25 here, against 23 and 26 in the changes.
        QCOMPARE(a.value("sites").toArray(), (QJsonArray{
                                                 QJsonObject{{"kind", "INTPIA"},
                                                             {"offset", 22},
                                                             {"patched", true},
                                                             {"before", "BD F1 4C"},
                                                             {"after", "BD 00 1E"},
                                                             {"reached", true},
                                                             {"executed", QJsonValue::Null}},
                                                 QJsonObject{{"kind", "DCNTRL"},
                                                             {"offset", 25},
                                                             {"patched", true},
                                                             {"before", "86 9F"},
                                                             {"after", "86 DF"},
                                                             {"reached", true},
                                                             {"executed", QJsonValue::Null}},
                                             }));
        QCOMPARE(a.value("code_coverage"), QJsonValue(1.0));
        const QJsonObject b = result.objects[2];
        QCOMPARE(b.value("crc32").toString(), QString("00c92a83"));
        QCOMPARE(b.value("sha1").toString(), QString("8dba4fa932e8a562957c8cdb1e4d1c89fd9c9564"));
        // An image with nothing to patch has null where there is no patched version to describe,
        // but empty arrays for changes and sites. Readers of the JSON may therefore loop over the
        // arrays without a null check.
        QVERIFY(b.value("patched_crc32").isNull());
        QVERIFY(b.value("patched_sha1").isNull());
        QCOMPARE(b.value("changes").toArray(), QJsonArray());
        QCOMPARE(b.value("sites").toArray(), QJsonArray());
        // The image was scanned, so there is a number even without a patch; its value is left
        // open.
        QVERIFY(b.value("code_coverage").isDouble());
        QVERIFY(result.objects[1].value("code_coverage").isNull());  // not valid: never scanned
        QVERIFY(b.value("appended").isNull());

        // --all: the unpatched image too, unchanged; the refused one never.
        result = run({"--json", "tree", "--out-dir", "out-all", "--all"});
        // The second run has an output folder of its own, so the files of the first are not in its
        // way and --force is not needed.
        QCOMPARE(result.exitCode, 2);
        // Index 2 is the unpatched image: its outcome stays the same and just the written path is
        // filled in.
        QCOMPARE(summary(result.objects).value(2), QString("not patched tree/sub/b.bin out-all/sub/b.bin"));
        QCOMPARE(filesBelow(m_dir.filePath("out-all")),
                 (QStringList{"a.bin", "sub/b.bin", "sub/deep/c.BIN"}));
        QCOMPARE(read("out-all/sub/b.bin"), plainImage());
    }

    // The same mix through each kind of archive, with --all.
    void archives_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");  // of the member too large for an image
        // 40000 is over the 32768 that fit, and these formats state the size ahead of the data, so
        // the message can give the exact number.
        const QString known = "40000 bytes; an image holds at most 32768";
        // notes.txt does not match *.bin: it gets no line, no file and no say in the exit code.
        // big.bin comes last, so the members before it have to be handled whatever happens to it.
        const QList<Member> mix{
            {"a.bin", intpiaImage()},
            {"notes.txt", "text"},
            {"sub/b.bin", plainImage()},
            {"big.bin", QByteArray(40000, 'x')},
        };
        // A member is named as archive, colon, path inside the archive. The archive's name in the
        // written path comes from the --out-dir that archives() passes; the program adds just the
        // member's path.
        const auto expected = [](const QString& archive) {
            return QStringList{
                "patched " + archive + ":a.bin out/" + archive + "/a.bin",
                "not patched " + archive + ":sub/b.bin out/" + archive + "/sub/b.bin",
                "not valid " + archive + ":big.bin -",
            };
        };
        const QStringList files{"a.bin", "sub/b.bin"};
        QTest::newRow("zip") << int(ArchiveFormat::Zip) << "games.zip" << mix << expected("games.zip")
                             << files << 2 << known;
        QTest::newRow("7z") << int(ArchiveFormat::SevenZip) << "games.7z" << mix << expected("games.7z")
                            << files << 2 << known;
        QTest::newRow("tar.gz") << int(ArchiveFormat::TarGz) << "games.tar.gz" << mix
                                << expected("games.tar.gz") << files << 2 << known;
        // The member is called "data" in the fixture but reported as x.bin: for a plain .gz the
        // name is that of the archive without its ending.
        QTest::newRow("gz") << int(ArchiveFormat::Gzip) << "x.bin.gz"
                            << QList<Member>{{"data", intallImage()}}
                            << QStringList{"patched x.bin.gz:x.bin out/x.bin.gz/x.bin"}
                            << QStringList{"x.bin"} << 0 << QString();
        // A gzip stream tells its length only once inflated.
        QTest::newRow("gz, too large")
            << int(ArchiveFormat::Gzip) << "big.bin.gz" << QList<Member>{{"data", QByteArray(40000, 'x')}}
            << QStringList{"not valid big.bin.gz:big.bin -"} << QStringList{} << 2
            << "more than 32768 bytes; an image holds at most 32768";
    }

    void archives() {
        QFETCH(int, format);
        QFETCH(QString, archive);
        QFETCH(QList<Member>, members);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, files);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        // An empty string means that the archive was made; otherwise the comparison prints the
        // reason.
        QCOMPARE(writeArchive(m_dir.filePath(archive), ArchiveFormat(format), members), QString());
        // Each row writes to its own folder, so no row meets the files of another.
        const QString outDir = "out/" + archive;
        const Result result = run({"--json", archive, "--out-dir", outDir, "--all"});
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(summary(result.objects), expected);
        QCOMPARE(filesBelow(m_dir.filePath(outDir)), files);
        for (const Member& member : members) {
            // The fixture's "data" has to be looked up under the name the program gives it, x.bin.
            const QString name = format == int(ArchiveFormat::Gzip) ? QString("x.bin") : QString(member.name);
            // Skips the text file and the members too large for an image, which must not have been
            // written; the comparison of the file list has already shown that they were not.
            if (!files.contains(name))
                continue;
            // Holds for sub/b.bin as well: the engine finds nothing in it and returns the same
            // bytes, which --all must have written.
            QCOMPARE(read(outDir + "/" + name), patchedByTheEngine(member.bytes));
        }
        // A member too large for an image is refused from its header: no checksums.
        for (const QJsonObject& object : result.objects) {
            if (object.value("outcome").toString() != "not valid")
                continue;
            QVERIFY(object.value("crc32").isNull());
            QVERIFY(object.value("sha1").isNull());
            QCOMPARE(object.value("reason").toString(), reason);
        }
    }

    // 1 when anything could not be read or written, else 2 when an image
    // was refused, else 4 when a redirect was, else 0; the other inputs are
    // still patched.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        // clang-format off
        QTest::newRow("patched and not")  << QStringList{"st/patched.bin", "st/plain.bin"} << 0 << QByteArray();
        QTest::newRow("one refused")      << QStringList{"st/patched.bin", "st/bad.bin"} << 2 << QByteArray();
        // A missing input counts like a refused image, with status 2 and not 1.
        QTest::newRow("one missing")      << QStringList{"st/patched.bin", "st/missing.bin"} << 2 << QByteArray();
        // Both conditions at once: the corrupt archive's 1 wins over the 2 that bad.bin alone
        // would give.
        QTest::newRow("corrupt archive")  << QStringList{"st/patched.bin", "st/junk.zip", "st/bad.bin"} << 1
                                          << QByteArray("st/junk.zip: ");
        QTest::newRow("empty folder")     << QStringList{"st/empty"} << 2 << QByteArray("st/empty: no images found");
        // The archive is intact but holds no *.bin member. The good image beside it does not lower
        // the status to 0.
        QTest::newRow("empty archive")    << QStringList{"st/patched.bin", "st/texts.zip"} << 2
                                          << QByteArray("st/texts.zip: no images found");
        QTest::newRow("refused call")     << QStringList{"st/patched.bin", "st/calls.bin"} << 4
                                          << QByteArray("st/calls.bin: Patch: ROM Image too large for INTPIA patch!");
        // A refused image outranks a refused redirect: 2 and not 4. The next row puts 1 above 4 in
        // the same way.
        QTest::newRow("refused call and image") << QStringList{"st/calls.bin", "st/bad.bin"} << 2 << QByteArray();
        QTest::newRow("refused call, corrupt archive") << QStringList{"st/calls.bin", "st/junk.zip"} << 1
                                                       << QByteArray("st/junk.zip: ");
        // clang-format on
    }

    void exitStatus() {
        QFETCH(QStringList, inputs);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        // All inputs are made for each row, whichever ones it names, so rows can be added or
        // reordered freely.
        write("st/patched.bin", intpiaImage());
        write("st/plain.bin", plainImage());
        write("st/bad.bin", badImage());
        write("st/calls.bin", refusedCallsImage());
        write("st/junk.zip", QByteArray(500, 'j'));
        // The folder is not quite empty: it has a subfolder, so the search has to go down and
        // still find nothing.
        QVERIFY(QDir().mkpath(m_dir.filePath("st/empty/sub")));
        QCOMPARE(writeArchive(m_dir.filePath("st/texts.zip"), ArchiveFormat::Zip, {{"read.me", "x"}}),
                 QString());

        const Result result = run(inputs);
        QCOMPARE(result.exitCode, exitCode);
        // The good image must be reported in full in each row that names it, also when an input
        // after it fails.
        if (inputs.contains("st/patched.bin"))
            QVERIFY(result.out.contains(
                "patched          2 patches  0 refused     30 ->    55 bytes  st/patched.bin\n"));
        // 32760 bytes leave 8 below the limit of 32768, too few for a routine like the 25 bytes
        // that intpiaImage() gains. Both calls are refused and the image stays as it is, hence the
        // "-" for the new size.
        if (inputs.contains("st/calls.bin"))
            QVERIFY(result.out.contains(
                "not patched      0 patches  2 refused  32760 ->     - bytes  st/calls.bin\n"));
        QVERIFY2(result.err.contains(message), result.err.constData());
    }

    // The corrupt archive is a JSON line of its own, with libarchive's reason.
    void corruptArchiveInJson() {
        write("junk/games.zip", QByteArray(500, 'j'));
        const Result result = run({"--json", "junk/games.zip"});
        QCOMPARE(result.exitCode, 1);
        // The archive could not be opened, so the line names the archive itself, with no member
        // after a colon.
        QCOMPARE(summary(result.objects), QStringList{"read error junk/games.zip -"});
        // The wording belongs to libarchive and may differ between its versions, so any text will
        // do.
        QVERIFY(!result.objects[0].value("error").toString().isEmpty());
    }

    // Two inputs that would write one name: the second is an error, the
    // first one's file stays.
    void twoInputsOneName_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("first");
        // Paths are taken relative to each input folder, so one/x.bin and two/x.bin both become
        // x.bin in the output folder.
        QTest::newRow("two folders") << QStringList{"one", "two"} << "one/x.bin";
        // A file given directly is written under its bare name, so these two meet as well.
        QTest::newRow("two files") << QStringList{"one/x.bin", "two/x.bin"} << "one/x.bin";
        QTest::newRow("folder, zip") << QStringList{"one", "two.zip"} << "one/x.bin";
    }

    void twoInputsOneName() {
        QFETCH(QStringList, inputs);
        QFETCH(QString, first);
        write("one/x.bin", intpiaImage());
        write("two/x.bin", intallImage());
        QCOMPARE(writeArchive(m_dir.filePath("two.zip"), ArchiveFormat::Zip, {{"x.bin", intallImage()}}),
                 QString());
        // Turns the row's name into a folder name: "folder, zip" becomes same-folder-zip. With one
        // folder for all rows, the second row would fail on the file left by the first and not on
        // the clash between its own inputs.
        const QString outDir =
            QStringLiteral("same-%1").arg(QTest::currentDataTag()).replace(' ', '-').replace(',', "");
        const Result result = run(QStringList{"--json"} + inputs + QStringList{"--out-dir", outDir});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.objects.size(), 2);
        QCOMPARE(result.objects[0].value("written").toString(), outDir + "/x.bin");
        QVERIFY(result.objects[1].value("written").isNull());
        // The message has to name the input that took the name first, not just the output path.
        QVERIFY2(result.objects[1].value("error").toString().contains(first),
                 qPrintable(result.objects[1].value("error").toString()));
        // The two inputs hold different images, so these bytes tell which one was written.
        QCOMPARE(read(outDir + "/x.bin"), patchedByTheEngine(intpiaImage()));
    }

    // An existing file is a write failure for that image; the others go on.
    void existingFileNeedsForce() {
        write("keep/a.bin", intpiaImage());
        write("keep/b.bin", intallImage());
        // Occupies the name that keep/a.bin would be written to; b.bin's name is still free.
        write("kept/a.bin", "keep me");
        Result result = run({"--json", "keep", "--out-dir", "kept"});
        QCOMPARE(result.exitCode, 1);
        // The outcome tells what patching gave, so it stays "patched" for a.bin; the failed write
        // shows as a null path and an error.
        QCOMPARE(summary(result.objects),
                 (QStringList{"patched keep/a.bin -", "patched keep/b.bin kept/b.bin"}));
        QVERIFY(result.objects[0].value("error").toString().contains("already exists"));
        QCOMPARE(read("kept/a.bin"), QByteArray("keep me"));

        // By now b.bin exists too, from the first run, so --force has to replace both files for
        // the status to be 0.
        result = run({"--json", "keep", "--out-dir", "kept", "--force"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(read("kept/a.bin"), patchedByTheEngine(intpiaImage()));
    }

    // A second run into the same folder finds every output as it would
    // write it: each counts as written, up to date, and the run ends as the
    // first did; an output that differs is still refused without --force.
    void rerunIntoTheSameFolder() {
        write("again/a.bin", intpiaImage());
        write("again/sub/b.bin", plainImage());
        const QStringList arguments{"again", "--out-dir", "again-out", "--all"};
        Result first = run(arguments);
        QCOMPARE(first.exitCode, 0);
        const Result second = run(arguments);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(QString::fromUtf8(second.out),
                 QString("patched          2 patches  0 refused     30 ->    55 bytes  again/a.bin"
                         "  (up to date: again-out/a.bin)\n"
                         "not patched      0 patches  0 refused     83 ->     - bytes  again/sub/b.bin"
                         "  (up to date: again-out/sub/b.bin)\n"
                         "2 images: 1 patched, 1 not patched\n"));
        QCOMPARE(second.err, QByteArray());
        const Result json = run(QStringList{"--json"} + arguments);
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(summary(json.objects), (QStringList{"patched again/a.bin again-out/a.bin",
                                                     "not patched again/sub/b.bin again-out/sub/b.bin"}));

        // One byte more, and it is another file.
        write("again-out/a.bin", patchedByTheEngine(intpiaImage()) + '\0');
        const Result changed = run(arguments);
        QCOMPARE(changed.exitCode, 1);
        QVERIFY2(changed.out.contains("again/a.bin  (not written: again-out/a.bin exists)\n"),
                 changed.out.constData());
        QVERIFY(changed.out.contains("again/sub/b.bin  (up to date: again-out/sub/b.bin)\n"));
        QCOMPARE(read("again-out/a.bin"), patchedByTheEngine(intpiaImage()) + '\0');
        QCOMPARE(filesBelow(m_dir.filePath("again-out")), (QStringList{"a.bin", "sub/b.bin"}));
    }

    // Member names that lead out of the folder, or are no text, are never
    // used as paths: an error for each, the safe member still written.
    void hostileMemberNames() {
        // An absolute path inside the temporary folder: should it ever be used as a path, the file
        // lands where the last check looks for it, and nothing outside is touched.
        const QByteArray absolute = QFile::encodeName(m_dir.filePath("abs-evil.bin"));
        // In the third name E9 announces a three-byte UTF-8 character but a dot follows, so the
        // name is not valid text.
        QCOMPARE(writeArchive(m_dir.filePath("hostile.tar"), ArchiveFormat::Tar,
                              {
                                  {"../../evil.bin", intpiaImage()},
                                  {absolute, intpiaImage()},
                                  {"lat\xe9.bin", intpiaImage()},
                                  {"ok.bin", intpiaImage()},
                              }),
                 QString());
        // The output folder is two levels deep, so "../../evil.bin" would lead to evil.bin at the
        // top of the temporary folder, where its absence is checked below.
        const Result result = run({"--json", "hostile.tar", "--out-dir", "deep/out"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.objects.size(), 4);
        // The first three members are still patched and reported, in archive order; it is the
        // writing that is refused.
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(result.objects[n].value("outcome").toString(), QString("patched"));
            QVERIFY(result.objects[n].value("written").isNull());
            QVERIFY(result.objects[n].value("error").toString().contains("not a safe file name"));
        }
        QCOMPARE(result.objects[3].value("written").toString(), QString("deep/out/ok.bin"));
        QCOMPARE(filesBelow(m_dir.filePath("deep")), QStringList{"out/ok.bin"});
        QVERIFY(!QFile::exists(m_dir.filePath("evil.bin")));
        QVERIFY(!QFile::exists(QFile::decodeName(absolute)));
    }

    // Bad folder entries: a FIFO is skipped with a note and not opened, a
    // link loop is an error for that entry, the good image goes through.
    void badFolderEntries() {
        write("entries/good.bin", intpiaImage());
        // Opening a FIFO for reading waits for a writer, so a program that opened this one would
        // hang and the test with it.
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath("entries/pipe.bin")).constData(), 0644), 0);
        // The link points to itself, so following it fails with ELOOP, whose text is expected
        // below.
        QCOMPARE(::symlink("loop.bin", QFile::encodeName(m_dir.filePath("entries/loop.bin")).constData()), 0);
        const Result result = run({"--json", "entries"});
        QCOMPARE(result.exitCode, 1);
        // The FIFO has no JSON line and is mentioned on stderr alone. No --out-dir is given, so
        // the good image has no written path either.
        QCOMPARE(summary(result.objects),
                 (QStringList{"patched entries/good.bin -", "read error entries/loop.bin -"}));
        QCOMPARE(result.objects[1].value("error").toString(), QString("Too many levels of symbolic links"));
        QVERIFY(result.err.contains("entries/pipe.bin: FIFO: skipped, not opened"));
    }

    // One line per image, the listing under it with --changes, then the tally.
    void plainLines() {
        write("plain/a.bin", intpiaImage());
        write("plain/b.bin", plainImage());
        write("plain/c.bin", badImage());
        const Result result = run({"--changes", "plain"});
        QCOMPARE(result.exitCode, 2);
        // The listing counts offsets in hex: 0016, 0019 and 001E are the 22, 25 and 30 of the JSON
        // in folderTree(). The refused image has "-" for its counts because it was never patched,
        // but it has checksums because its bytes were read.
        QCOMPARE(QString::fromUtf8(result.out),
                 QString("patched          2 patches  0 refused     30 ->    55 bytes  plain/a.bin\n"
                         "    CRC-32:             c82a9507\n"
                         "    SHA-1:              aabfb44f4a87fcf732d4a7aeaeceff2e3d0125aa\n"
                         "    Patched CRC-32:     3d320989\n"
                         "    Patched SHA-1:      be21038fbc3e77c2384efdf63de9eebe70f1cb4c\n"
                         "    0016  INTPIA  BD F1 4C -> BD 00 1E  JSR $F14C  -> JSR $001E\n"
                         "    0019  DCNTRL  86 9F    -> 86 DF     LDA #$9F   -> LDA #$DF\n"
                         "    001E  append  25 bytes: VIA init replacement\n"
                         "not patched      0 patches  0 refused     83 ->     - bytes  plain/b.bin\n"
                         "    CRC-32:             00c92a83\n"
                         "    SHA-1:              8dba4fa932e8a562957c8cdb1e4d1c89fd9c9564\n"
                         "not valid        - patches  - refused      - ->     - bytes  plain/c.bin\n"
                         "    CRC-32:             f2dd5388\n"
                         "    SHA-1:              8de8dbada7b3f797f8dbfc17f6b3ac1f09b0ef64\n"
                         "3 images: 1 patched, 1 not patched, 1 not valid\n"));
        // No no-conflicts message per image: the line says it.
        QVERIFY(!result.err.contains("No conflicts"));
    }

    // A line says why a patched image was not written, how many redirects
    // were refused and how many patches may be data; the tally adds up the
    // refused redirects.
    void lineNotes() {
        write("notes/a.bin", intpiaImage());
        write("notes/calls.bin", refusedCallsImage());
        write("notes/data.bin", dataBlockImage());
        write("notes/one.bin", cartridge(hex("BD F1 4C")));  // one redirect
        write("notes-out/a.bin", "keep me");
        const Result result = run({"notes", "--out-dir", "notes-out"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QString::fromUtf8(result.out),
                 QString("patched          2 patches  0 refused     30 ->    55 bytes  notes/a.bin"
                         "  (not written: notes-out/a.bin exists)\n"
                         "not patched      0 patches  2 refused  32760 ->     - bytes  notes/calls.bin\n"
                         "patched          2 patches  0 refused     23 ->    56 bytes  notes/data.bin"
                         "  (1 of them not on a traced code path)\n"
                         "patched          1 patch    0 refused     17 ->    42 bytes  notes/one.bin\n"
                         "4 images: 3 patched, 1 not patched; 2 refused; 1 not written\n"));
        QCOMPARE(read("notes-out/a.bin"), QByteArray("keep me"));
    }

    // Refused and unreadable images keep the columns, and the tally's words
    // agree with each count.
    void tallyOfRefusals_data() {
        QTest::addColumn<int>("each");
        QTest::addColumn<QString>("tally");
        QTest::newRow("one of each") << 1 << "3 images: 1 file not found, 1 header overrun, 1 read error\n";
        QTest::newRow("two of each") << 2
                                     << "6 images: 2 files not found, 2 header overruns, 2 read errors\n";
    }

    void tallyOfRefusals() {
        QFETCH(int, each);
        QFETCH(QString, tally);
        QStringList inputs;
        QString lines;
        for (int n = 1; n <= each; ++n) {
            const QString missing = QStringLiteral("tally/missing%1.bin").arg(n);
            const QString overrun = QStringLiteral("tally/overrun%1.bin").arg(n);
            const QString junk = QStringLiteral("tally/junk%1.zip").arg(n);
            write(overrun, headerStart() + hex("F8 50 20 D8 41 42 43"));  // the entry never ends
            write(junk, QByteArray(500, 'j'));
            inputs << missing << overrun << junk;
            lines += "file not found   - patches  - refused      - ->     - bytes  " + missing + "\n" +
                     "header overrun   - patches  - refused     20 ->     - bytes  " + overrun + "\n" +
                     "read error       - patches  - refused      - ->     - bytes  " + junk + "\n";
        }
        const Result result = run(inputs);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QString::fromUtf8(result.out), lines + tally);
    }

    // One image file keeps its own report; --changes adds the listing and
    // --out-dir writes it under its name.
    void oneFile() {
        write("single/a.bin", intpiaImage());
        const Result result = run({"--changes", "single/a.bin", "--out-dir", "single/out"});
        QCOMPARE(result.exitCode, 0);
        // Comparing with a list of lines demands the whole line, so extra text before or after it
        // fails where a search in the output would pass.
        const QList<QByteArray> lines = result.out.split('\n');
        QVERIFY(lines.contains("File:               single/a.bin"));
        QVERIFY(lines.contains("Total patches:      2"));
        QVERIFY(lines.contains("CRC-32:             c82a9507"));
        QVERIFY(lines.contains("0016  INTPIA  BD F1 4C -> BD 00 1E  JSR $F14C  -> JSR $001E"));
        QCOMPARE(read("single/out/a.bin"), patchedByTheEngine(intpiaImage()));
    }

    // An output folder inside the input folder is never read back: every
    // run writes the same two images, and nothing below out/out.
    void outDirInsideInput() {
        write("inside/a.bin", intpiaImage());
        write("inside/sub/b.bin", plainImage());
        // The first run finds no output folder. From the second on, inside/out/a.bin is there to
        // be picked up by mistake, and would turn up as inside/out/out/a.bin. The same runs need
        // --force, as the names are then taken.
        for (int n = 1; n <= 3; ++n) {
            const Result result = run({"--json", "inside", "--out-dir", "inside/out", "--all", "--force"});
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(summary(result.objects),
                     (QStringList{"patched inside/a.bin inside/out/a.bin",
                                  "not patched inside/sub/b.bin inside/out/sub/b.bin"}));
        }
        QCOMPARE(filesBelow(m_dir.filePath("inside")),
                 (QStringList{"a.bin", "out/a.bin", "out/sub/b.bin", "sub/b.bin"}));
    }

    // A .gz whose CRC-32 does not match is a read error: exit 1, no image.
    void damagedGzipIsNeverWritten() {
        // Like games.zip in corruptArchiveInJson() this archive is bad, but the fault shows only
        // after the whole image has been inflated.
        const QString path = m_dir.filePath("crc/game.bin.gz");
        QVERIFY(QDir().mkpath(m_dir.filePath("crc")));
        QCOMPARE(writeArchive(path, ArchiveFormat::Gzip, {{"data", intpiaImage()}}), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // A gzip file ends with four bytes of CRC-32 and four of length, so the eighth byte from
        // the end is the first of the CRC. The compressed data is untouched and still inflates to
        // a complete image, which must not be used.
        bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 0x01);  // the trailer's CRC-32
        // readAll() left the position at the end, where the write would append a second copy
        // instead of replacing the first.
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing flushes the change to disk before the program is started on the file.
        file.close();

        const Result result = run({"--json", "crc/game.bin.gz", "--out-dir", "crc/out", "--all"});
        QCOMPARE(result.exitCode, 1);
        // The stream could be opened, so here the line names the member as well.
        QCOMPARE(summary(result.objects), QStringList{"read error crc/game.bin.gz:game.bin -"});
        QVERIFY2(result.err.contains("CRC error"), result.err.constData());
        // --all asks for unpatched images too, yet it must not let one through that failed its
        // checksum.
        QVERIFY(!QFile::exists(m_dir.filePath("crc/out/game.bin")));
    }
};

QTEST_GUILESS_MAIN(RomfixCliBatchTest)
#include "cli_batch_test.moc"
