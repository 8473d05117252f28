/*
 * Runs the built command-line program as a child process and checks what a caller sees: exit code,
 * standard output, standard error and files on disk. Input images are assembled byte by byte and
 * saved in one temporary directory that the tests share, so each test uses its own file names.
 * Expected patched bytes come from calling the patch engine in-process, while sizes, counters and
 * messages are written out by hand. Across the cases, exit code 0 means patched, 3 means nothing
 * to patch or no room, 2 means refused input or a bad command line, and 1 means a read or write
 * failure, including an output file that already exists.
 */
#include "image_fixtures.h"
#include "romfix/patch/patch_engine.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace romfix;
using namespace romfix::fixtures;

namespace {

struct Result {
    // Stays -1 when the program could not start, crashed or timed out. No test expects -1, so such
    // a run fails at its first exit code check.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result runCli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ROMFIX_CLI_PATH), arguments);
    Result result;
    // The limit is in milliseconds, so a hung program costs two minutes rather than blocking the
    // suite. The exit status is checked as well because exitCode() means nothing after a crash.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// What the engine itself makes of the bytes.
QByteArray patchedByTheEngine(const QByteArray& bytes) {
    Image image = toImage(bytes);
    PatchCounters counters;
    // The scan starts at the end of the title list, so header bytes are not taken for code. The
    // same counters go on to finish(), which therefore has to come second.
    scan(buildPatternTable(), image, readTitleList(image).headerEnd, counters, {});
    finish(image, counters, {});
    return toBytes(image);
}

// JSR $F14C, then LDA #$9F; STA $D002, behind the title "ABC".
QByteArray intpiaImage() {
    // 13 header bytes, 9 title bytes and 8 code bytes make 30, and the code starts at offset 22.
    // Several tests rely on these sizes and on the patched size of 55, so a change here must be
    // carried into them.
    return headerStart() + hex("F8 50 20 D8 41 42 43 80 00") + hex("BD F1 4C 86 9F B7 D0 02");
}

// Keys every object has besides the counters and header fields.
const QStringList kChangeKeys{"written", "error", "crc32", "sha1", "patched_crc32", "patched_sha1",
                              "sites", "changes", "appended"};

QByteArray readFile(const QString& path) {
    QFile file(path);
    // The marker text keeps a missing output file from comparing equal to an empty one, and it
    // shows up in the failure message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class RomfixCliTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and deletes its contents when destroyed. Files from one
    // test or data row are still there for the next.
    QTemporaryDir m_dir;

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // QVERIFY cannot be used here: it expands to a bare return, and this helper returns a
        // value. qFatal ends the whole run instead. On success the QFile destructor closes the
        // file, so the bytes are on disk before the program is started.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Runs before the other tests; if it fails, Qt Test skips them all.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The whole JSON object for each outcome; %FILE% stands for the input path.
    void json_data() {
        QTest::addColumn<QString>("kind");  // file, missing or directory
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("exitCode");

        // One INTPIA and one DCNTRL patch give the total of 2, and the image grows by 25 bytes,
        // from 30 to 55. The \r in the title is a JSON escape, since the raw string leaves it
        // alone.
        QTest::newRow("patched: INTPIA, DCNTRL") << "file" << intpiaImage() << QByteArray(R"({
            "outcome": "patched", "file": "%FILE%", "size": 30, "header": "g GCE 1983", "title": "ABC\r",
            "header_end": 22,
            "counters": {"intpia_candidates": 1, "intall_candidates": 0, "store_candidates": 1, "intpia_patches": 1,
                         "intall_patches": 0, "dcntrl_patches": 1, "cntrl_patches": 0},
            "total_patches": 2, "patched_size": 55, "warnings": []})") << 0;

        // A single store candidate, yet both the DCNTRL and the CNTRL counter go up, so patches
        // can outnumber candidates: 1 + 1 + 1 = 3. The header ends at 14 and 13 code bytes follow,
        // which gives 27.
        QTest::newRow("patched: INTALL, CNTRL") << "file" << cartridge(hex("BD F1 8B 86 9F C6 00 B7 D0 02 CC 41 00"))
            << QByteArray(R"({
            "outcome": "patched", "file": "%FILE%", "size": 27, "header": "g GCE 1983", "title": "",
            "header_end": 14,
            "counters": {"intpia_candidates": 0, "intall_candidates": 1, "store_candidates": 1, "intpia_patches": 0,
                         "intall_patches": 1, "dcntrl_patches": 1, "cntrl_patches": 1},
            "total_patches": 3, "patched_size": 60, "warnings": []})") << 0;

        // Header and title bytes come through one char per byte, NUL and CR included.
        QTest::newRow("not patched, odd bytes") << "file"
            << QByteArray("g GCE ") + hex("E9 00 7F 39 80 FD 0D") + hex("F8 50 20 D8 41 00 0D 42 80 00") + hex("12")
            << QByteArray(R"({
            "outcome": "not patched", "file": "%FILE%", "size": 24, "header": "g GCE \u00e9\u0000\u007f9",
            "title": "A\u0000\rB\r", "header_end": 23,
            "counters": {"intpia_candidates": 0, "intall_candidates": 0, "store_candidates": 0, "intpia_patches": 0,
                         "intall_patches": 0, "dcntrl_patches": 0, "cntrl_patches": 0},
            "total_patches": 0, "patched_size": null,
            "warnings": [["No conflicts detected.\rThe ROM image has not been patched.", "Patch"]]})") << 3;

        // 32768 bytes is the largest size accepted, so there is no room to append anything.
        // Candidates are still counted, each kind gives its own warning, and the closing message
        // follows because the patch total stays 0.
        QTest::newRow("not patched, too large") << "file" << padded(cartridge(hex("BD F1 4C 12 BD F1 8B")), 32768)
            << QByteArray(R"({
            "outcome": "not patched", "file": "%FILE%", "size": 32768, "header": "g GCE 1983", "title": "",
            "header_end": 14,
            "counters": {"intpia_candidates": 1, "intall_candidates": 1, "store_candidates": 0, "intpia_patches": 0,
                         "intall_patches": 0, "dcntrl_patches": 0, "cntrl_patches": 0},
            "total_patches": 0, "patched_size": null,
            "warnings": [["ROM Image too large for INTPIA patch!", "Patch"],
                         ["ROM Image too large for INTALL patch!", "Patch"],
                         ["No conflicts detected.\rThe ROM image has not been patched.", "Patch"]]})") << 3;

        // The title list breaks off after "AB" with no terminator. Size and header were already
        // known and are reported; everything that depends on the end of the title list is null.
        QTest::newRow("header overrun") << "file" << headerStart() + hex("F8 50 20 D8 41 42")
            << QByteArray(R"({
            "outcome": "header overrun", "file": "%FILE%", "size": 19, "header": "g GCE 1983", "title": null,
            "header_end": null, "counters": null, "total_patches": null, "patched_size": null, "warnings": null})") << 2;

        // Shared by the rows where the image is rejected before its header is used, so even the
        // size is null. The rows copy it before replace(), which changes the array it is called
        // on.
        const QByteArray refused = R"({
            "outcome": "%OUTCOME%", "file": "%FILE%", "size": null, "header": null, "title": null,
            "header_end": null, "counters": null, "total_patches": null, "patched_size": null, "warnings": null})";
        // Only the case of the first letter differs from a good header.
        QTest::newRow("not valid: signature") << "file" << QByteArray("G GCE 1983") + hex("80 FD 0D 00 BD F1 4C")
            << QByteArray(refused).replace("%OUTCOME%", "not valid") << 2;
        // One byte over the limit that the 32768-byte row still passes.
        QTest::newRow("not valid: 32769 bytes") << "file" << padded(intpiaImage(), 32769)
            << QByteArray(refused).replace("%OUTCOME%", "not valid") << 2;
        QTest::newRow("not valid: empty") << "file" << QByteArray()
            << QByteArray(refused).replace("%OUTCOME%", "not valid") << 2;
        QTest::newRow("file not found") << "missing" << QByteArray()
            << QByteArray(refused).replace("%OUTCOME%", "file not found") << 2;
        // A folder is a collection now; a FIFO is an image file that cannot be read.
        QTest::newRow("read error: FIFO") << "fifo" << QByteArray()
            << QByteArray(refused).replace("%OUTCOME%", "read error") << 1;
    }

    void json() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QFETCH(int, exitCode);
        // The row name becomes the file name, so "not valid: empty" turns into "not_valid-_empty".
        // Row names must stay unique and free of slashes.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(':', '-').replace(' ', '_');
        QString input = m_dir.filePath(name);
        // For the kind "missing" neither branch runs, so the path is passed on without anything
        // existing there.
        if (kind == "file") input = writeFile(name, bytes);
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0644), 0);

        const Result result = runCli({"--json", input});
        QCOMPARE(result.exitCode, exitCode);
        QJsonParseError error;
        const QJsonDocument actual = QJsonDocument::fromJson(result.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + result.out));
        const QJsonDocument wanted = QJsonDocument::fromJson(QByteArray(expected).replace("%FILE%", input.toUtf8()), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        // Today's keys keep their values; the checksums and changes come on top.
        QStringList keys = wanted.object().keys() + kChangeKeys;
        // Lets a row give an expected value for one of the added keys without listing that key
        // twice.
        keys.removeDuplicates();
        // QJsonObject::keys() returns sorted names, so the expected list needs the same order.
        // Comparing the key lists first also tells a key that is null from one that is absent.
        keys.sort();
        QCOMPARE(actual.object().keys(), keys);
        for (const QString& key : wanted.object().keys()) QCOMPARE(actual.object().value(key), wanted.object().value(key));
    }

    void writesThePatchedImage() {
        const QString input = writeFile("write-in.bin", intpiaImage());
        const QString output = m_dir.filePath("write-out.bin");
        const Result result = runCli({input, "-o", output});
        QCOMPARE(result.exitCode, 0);
        const QByteArray written = readFile(output);
        QCOMPARE(written, patchedByTheEngine(intpiaImage()));
        // A fixed number besides the engine comparison, which alone would still pass if engine and
        // program changed together.
        QCOMPARE(written.size(), 55);
        // The input file must be left as it was.
        QCOMPARE(readFile(input), intpiaImage());
    }

    // Nothing is written when nothing was patched, or the input was refused.
    void writesNothingUnlessPatched_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("not patched")    << cartridge(hex("12 12 12"))     << 3;
        QTest::newRow("not valid")      << QByteArray("g GCE")            << 2;
        // The header alone, with no title list behind it.
        QTest::newRow("header overrun") << headerStart()                  << 2;
    }

    void writesNothingUnlessPatched() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        const QString input = writeFile("unpatched-in.bin", bytes);
        const QString output = m_dir.filePath("unpatched-out.bin");
        // --force permits overwriting but must not cause an unpatched image to be written. All
        // rows share one output name, so a file left by any run would fail the later ones too.
        for (const QStringList& extra : {QStringList{}, QStringList{"--force"}}) {
            const Result result = runCli(QStringList{input, "-o", output} + extra);
            QCOMPARE(result.exitCode, exitCode);
            QVERIFY(!QFile::exists(output));
        }
    }

    void existingOutputNeedsForce() {
        const QString input = writeFile("force-in.bin", intpiaImage());
        const QString output = writeFile("force-out.bin", "keep me");

        Result result = runCli({"--json", input, "-o", output});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readFile(output), QByteArray("keep me"));
        QVERIFY(result.err.contains("force-out.bin"));
        // The outcome describes the patching, not the saving: it still reads "patched" although
        // the exit code is 1 and the old file was kept.
        QCOMPARE(QJsonDocument::fromJson(result.out).object().value("outcome").toString(), QString("patched"));

        result = runCli({input, "-o", output, "--force"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(output), patchedByTheEngine(intpiaImage()));
    }

    void unwritableOutputIsAnIoError() {
        const QString input = writeFile("unwritable-in.bin", intpiaImage());
        const QString output = m_dir.filePath("no-such-dir/out.bin");
        // With --force given, the failure can't come from the check for an existing file; the
        // parent directory is what is missing.
        const Result result = runCli({input, "-o", output, "--force"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!QFile::exists(output));
        QVERIFY(!result.err.isEmpty());
    }

    // People get the fields on standard output and the warnings, one line per
    // text line, on standard error.
    void plainOutput() {
        // 13 header bytes plus two title blocks of 8 bytes each end at 29, which plain output
        // prints in hex as 1D. The JSON output gives this field in decimal.
        const QByteArray image = headerStart() + hex("F8 50 20 D8 41 42 43 80 FC 60 20 D0 44 45 FF 00") + hex("12 BD F1 4C");
        // Leaves 18 bytes below the 32768 limit, too few for the INTPIA patch, so the candidate is
        // counted but not patched.
        const QString input = writeFile("plain.bin", padded(image, 32750));
        const Result result = runCli({input});
        QCOMPARE(result.exitCode, 3);
        const QList<QByteArray> lines = result.out.split('\n');
        QVERIFY(lines.contains("File:               " + input.toUtf8()));
        QVERIFY(lines.contains("Size:               32750 bytes"));
        QVERIFY(lines.contains("Header:             g GCE 1983"));
        const qsizetype title = lines.indexOf("Title:              ABC");
        QVERIFY(title >= 0);
        // The second title line is indented by 20 spaces to line up under the first. value()
        // yields an empty array past the end of the list, so a missing line fails the comparison
        // instead of stopping the program.
        QCOMPARE(lines.value(title + 1), QByteArray("                    DE"));
        QVERIFY(lines.contains("Header end:         1D"));
        QVERIFY(lines.contains("INTPIA candidates:  1"));
        QVERIFY(lines.contains("INTPIA patches:     0"));
        QVERIFY(lines.contains("Total patches:      0"));
        QVERIFY(!result.out.contains("too large"));
        // The carriage return inside the warning text becomes a line feed, and only the first line
        // of a warning carries the "Patch: " prefix.
        QCOMPARE(result.err, QByteArray("Patch: ROM Image too large for INTPIA patch!\n"
                                        "Patch: No conflicts detected.\nThe ROM image has not been patched.\n"));
    }

    // Control bytes from the image are escaped, never sent to the terminal.
    void plainOutputEscapesControlBytes() {
        // The explicit length of 10 matches that of "g GCE 1983". The bytes hold an escape
        // sequence in the header and a bell character in the title.
        const QByteArray image = QByteArray("g GCE \x1b[2J", 10) + hex("80 FD 0D") + hex("F8 50 20 D8 41 07 80 00");
        const Result result = runCli({writeFile("escape.bin", image)});
        QCOMPARE(result.exitCode, 3);
        QVERIFY(!result.out.contains('\x1b'));
        QVERIFY(!result.out.contains('\x07'));
        // The doubled backslash stands for one in the output: the escape byte appears as the four
        // visible characters \x1B, with upper-case hex digits.
        QVERIFY(result.out.contains("Header:             g GCE \\x1B[2J"));
        QVERIFY(result.out.contains("Title:              A\\x07"));
    }

    void badCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        // The file names in these rows are never created, as the arguments alone should be enough
        // for a refusal.
        QTest::newRow("no input")        << QStringList{};
        QTest::newRow("-o, two inputs")  << QStringList{"a.bin", "b.bin", "-o", "x.bin"};
        QTest::newRow("-o, a folder")    << QStringList{".", "-o", "x.bin"};
        QTest::newRow("-o, an archive")  << QStringList{"a.zip", "-o", "x.bin"};
        QTest::newRow("-o and --out-dir") << QStringList{"a.bin", "-o", "x.bin", "--out-dir", "out"};
        QTest::newRow("--all alone")     << QStringList{"a.bin", "--all"};
        QTest::newRow("unknown option")  << QStringList{"--frobnicate", "a.bin"};
        QTest::newRow("-o without file") << QStringList{"a.bin", "-o"};
    }

    void badCommandLines() {
        QFETCH(QStringList, arguments);
        const Result result = runCli(arguments);
        QCOMPARE(result.exitCode, 2);
        // Refused images also exit with 2, so the code alone proves little. Empty standard output
        // and the usage text show that the command line was what got rejected.
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.contains("Usage:"));
    }
};

// Supplies a main() with a QCoreApplication and no GUI, so the tests run without a display. The
// .moc include must follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RomfixCliTest)
#include "tst_romfix_cli.moc"
