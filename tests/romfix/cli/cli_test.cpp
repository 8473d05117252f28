/*
 * Runs the romfix command-line program as a child process and checks what a user or script gets
 * from it: exit status, standard output, standard error and the files left on disk. Images are
 * built from hex bytes, written to a temporary folder and passed by path or on standard input; the
 * expected result is spelled out or made by calling the patch engine in the test process. Many
 * checks are tables, where a slot ending in _data fills the rows and Qt Test runs its partner once
 * per row. Exit statuses here are 0 for success, 1 for a failed read or write, 2 for a refused
 * command line or input, 3 for nothing to patch and 4 for calls that could not be redirected.
 */
#include "romfix/patch/patch_engine.h"
#include "tests/support/cli_run.h"
#include "tests/support/romfix_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace romfix;
using namespace romfix::testing;

namespace {

// `setup` may redirect the output or limit the child before it starts.
CliRun runCli(const QStringList& arguments, const std::function<void(QProcess&)>& setup = {}) {
    // The program is started directly, without a shell, so arguments with spaces, quotes or
    // control characters need no escaping. `setup` has to run before start(), because redirections
    // and child process modifiers take effect only when the process is launched. An empty function
    // converts to false and is skipped.
    QProcess process;
    if (setup)
        setup(process);
    process.start(QStringLiteral(ROMFIX_CLI_PATH), arguments);
    return finished(process);
}

// File names as bytes, for names that are not UTF-8.
std::string readRaw(const std::string& path) {
    // The marker text makes a file that cannot be opened differ from an empty one: the first gives
    // "<unreadable>", the second an empty string. A comparison against image bytes then fails with
    // a message that names the cause.
    std::ifstream file(path, std::ios::binary);
    return file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string("<unreadable>");
}

// The conversion goes by length and does not stop at a zero byte. That matters here because an
// image's title list ends in $00, so a C-string conversion would cut the image off before its
// code.
std::string raw(const QByteArray& bytes) {
    return bytes.toStdString();
}

// What the engine itself makes of the bytes.
QByteArray patchedByTheEngine(const QByteArray& bytes) {
    // Tests that compare with this result check that the program passes the engine's bytes through
    // unchanged; they do not check the engine itself. Literal listings and fixed sizes such as 55
    // do that part. headerEnd is used without a test for failure, so pass only images whose title
    // list is complete.
    Image image = toImage(bytes);
    patchImage(image, readTitleList(image).headerEnd);
    return toBytes(image);
}

// JSR $F14C, then LDA #$9F; STA $D002, behind the title "ABC".
QByteArray intpiaImage() {
    // Layout: 13 header bytes, then a title entry of four bytes, the letters ABC and the closing
    // $80, then the $00 that ends the list. Code therefore starts at 13 + 9 = 22 ($16), and its 8
    // bytes make 30 in total. Patching appends 25 bytes, hence the patched size of 55 that several
    // tests expect.
    return headerStart() + hex("F8 50 20 D8 41 42 43 80 00") + hex("BD F1 4C 86 9F B7 D0 02");
}

// Keys every object has besides the counters and header fields.
const QStringList kChangeKeys{"written",      "error", "crc32",   "sha1",     "patched_crc32",
                              "patched_sha1", "sites", "changes", "appended", "code_coverage"};

// The text closes a --changes line for a site outside the traced code. The tests compare such
// lines whole, so new wording in the program has to be repeated here.
const QByteArray kNotReached =
    "not on a traced code path: may be data, or code reached only through a jump table";

// A small program behind the title "DEMO", assembled by hand; its source
// is the listing that --disassemble prints of it.
QByteArray demoImage() {
    // Offsets count from the image start: 13 header bytes and 10 title bytes put the code at $17.
    // Relative operands count from the next instruction: BRA at $2D ends at $2F, and $EF is -17,
    // which gives $1E; LEAX at $26 ends at $29, and $11 more gives $3A. The table at $3A is
    // addressed but not jumped to, and the routine before it returns by pulling PC, so a code walk
    // has to leave those four bytes as data. The image is $3E bytes long.
    return headerStart() + hex("F8 50 20 D8 44 45 4D 4F 80 00")  // title "DEMO"
           + hex("10 CE CB EA"                                   // 0017  LDS #$CBEA
                 "BD F1 4C"                                      // 001B  JSR $F14C
                 "BD F1 92"                                      // 001E  JSR $F192
                 "86 9F"                                         // 0021  LDA #$9F
                 "B7 D0 02"                                      // 0023  STA $D002
                 "30 8C 11"                                      // 0026  LEAX $003A,PCR
                 "E6 80"                                         // 0029  LDB ,X+
                 "8D 02"                                         // 002B  BSR $002F
                 "20 EF"                                         // 002D  BRA $001E
                 "34 16"                                         // 002F  PSHS A,B,X
                 "10 AE 9F C8 80"                                // 0031  LDY [$C880]
                 "A6 A4"                                         // 0036  LDA ,Y
                 "35 96"                                         // 0038  PULS A,B,X,PC
                 "01 02 04 08");                                 // 003A  the table
}

}  // namespace

// Qt Test finds the tests through the meta-object, so a new one has to stand under `private
// slots:`. In a table, the values streamed into a row must follow the order and types of the
// addColumn() calls, and QFETCH looks a column up by its exact name and type. A failed QVERIFY or
// QCOMPARE returns from the slot at once, so cleanup belongs in object destructors or scope
// guards, not at the end of a test.
class RomfixCliTest : public QObject {
    Q_OBJECT

private:
    // Shared by the whole test object and removed with it, so files from one test are still there
    // when the next one runs. An output that a test expects to be absent therefore needs a name
    // that no other test writes, or a QTemporaryDir of its own.
    QTemporaryDir m_dir;

    QString writeFile(const QString& name, const QByteArray& bytes) {
        // The qualified name is needed: inside the class an unqualified writeFile would find this
        // member, not the free function. The result serves as the input path. Table tests write
        // the same name again for the next row, so a second write has to replace the first.
        return romfix::testing::writeFile(m_dir, name, bytes);
    }

private slots:
    // Qt Test runs this slot before the tests, and a failure here skips them. Without the check, a
    // folder that could not be created would show up as a long series of unrelated failures.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The whole JSON object for each outcome; %FILE% stands for the input path.
    void json_data() {
        // Only "file" and "fifo" make json() create something at the input path. For "missing" the
        // path is passed on with nothing there, and the bytes column stays empty.
        QTest::addColumn<QString>("kind");  // file, missing or fifo
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("exitCode");

        // One call to $F14C is the INTPIA candidate, and the store to $D002 is the store
        // candidate, counted as a DCNTRL patch; together they make 2 patches. The patched size is
        // 30 + 25 = 55. The CR at the end of the title has no byte of its own in the image: it
        // stands for the $80 that closes the entry.
        QTest::newRow("patched: INTPIA, DCNTRL") << "file" << intpiaImage() << QByteArray(R"({
            "outcome": "patched", "file": "%FILE%", "size": 30, "header": "g GCE 1983", "title": "ABC\r",
            "header_end": 22,
            "counters": {"intpia_candidates": 1, "intall_candidates": 0, "store_candidates": 1, "intpia_patches": 1,
                         "intall_patches": 0, "dcntrl_patches": 1, "cntrl_patches": 0},
            "total_patches": 2, "refused_sites": 0, "patched_size": 55, "warnings": [],
            "written": null, "error": null, "reason": null})")
                                                 << 0;

        // cartridge() puts an empty title list before the code, so the header ends at 14 and the
        // 13 code bytes give 27. The patched size of 60 means 33 appended bytes, 8 more than an
        // INTPIA patch alone needs. One store candidate gives two patches here, DCNTRL and CNTRL,
        // and the redirected call to $F18B makes three.
        QTest::newRow("patched: INTALL, CNTRL")
            << "file" << cartridge(hex("BD F1 8B 86 9F C6 00 B7 D0 02 CC 41 00")) << QByteArray(R"({
            "outcome": "patched", "file": "%FILE%", "size": 27, "header": "g GCE 1983", "title": "",
            "header_end": 14,
            "counters": {"intpia_candidates": 0, "intall_candidates": 1, "store_candidates": 1, "intpia_patches": 0,
                         "intall_patches": 1, "dcntrl_patches": 1, "cntrl_patches": 1},
            "total_patches": 3, "refused_sites": 0, "patched_size": 60, "warnings": [],
            "written": null, "error": null, "reason": null})")
            << 0;

        // Header and title bytes come through one char per byte, NUL and CR included.
        QTest::newRow("not patched, odd bytes") << "file"
                                                << QByteArray("g GCE ") + hex("E9 00 7F 39 80 FD 0D") +
                                                       hex("F8 50 20 D8 41 00 0D 42 80 00") + hex("12")
                                                << QByteArray(R"({
            "outcome": "not patched", "file": "%FILE%", "size": 24, "header": "g GCE \u00e9\u0000\u007f9",
            "title": "A\u0000\rB\r", "header_end": 23,
            "counters": {"intpia_candidates": 0, "intall_candidates": 0, "store_candidates": 0, "intpia_patches": 0,
                         "intall_patches": 0, "dcntrl_patches": 0, "cntrl_patches": 0},
            "total_patches": 0, "refused_sites": 0, "patched_size": null,
            "warnings": [["No conflicts detected.\rThe ROM image has not been patched.", "Patch"]],
            "written": null, "error": null, "reason": null})")
                                                << 3;

        // At 32768 bytes the image already fills the largest size allowed, so nothing can be
        // appended. Both calls stay candidates, count as refused sites and give a warning each.
        // The refused sites are what separates this row from one with nothing to patch, which
        // exits with 3 instead of 4.
        QTest::newRow("not patched, too large")
            << "file" << padded(cartridge(hex("BD F1 4C 12 BD F1 8B")), 32768) << QByteArray(R"({
            "outcome": "not patched", "file": "%FILE%", "size": 32768, "header": "g GCE 1983", "title": "",
            "header_end": 14,
            "counters": {"intpia_candidates": 1, "intall_candidates": 1, "store_candidates": 0, "intpia_patches": 0,
                         "intall_patches": 0, "dcntrl_patches": 0, "cntrl_patches": 0},
            "total_patches": 0, "refused_sites": 2, "patched_size": null,
            "warnings": [["ROM Image too large for INTPIA patch!", "Patch"],
                         ["ROM Image too large for INTALL patch!", "Patch"],
                         ["No conflicts detected.\rThe ROM image has not been patched.", "Patch"]],
            "written": null, "error": null, "reason": null})")
            << 4;

        // The title list breaks off after the letters A and B: 13 + 6 = 19 bytes, with neither the
        // closing $80 nor the final $00. Size and header are still reported, while the fields that
        // depend on the header end are null and not zero.
        QTest::newRow("header overrun")
            << "file" << headerStart() + hex("F8 50 20 D8 41 42") << QByteArray(R"({
            "outcome": "header overrun", "file": "%FILE%", "size": 19, "header": "g GCE 1983", "title": null,
            "header_end": null, "counters": null, "total_patches": null, "refused_sites": null,
            "patched_size": null, "warnings": null, "written": null, "error": null, "reason": null})")
            << 2;

        // Template for input that yielded no image at all: the fields that describe one are null,
        // and the rows below fill in the outcome and the one field that explains it.
        const QByteArray refused = R"({
            "outcome": "%OUTCOME%", "file": "%FILE%", "size": null, "header": null, "title": null,
            "header_end": null, "counters": null, "total_patches": null, "refused_sites": null,
            "patched_size": null, "warnings": null, "written": null, "error": null, "reason": null})";
        // The inner QByteArray(refused) makes a copy, because replace() changes the object it is
        // called on and the template is used again by later rows. The reason is spliced into JSON
        // source text, so quotes inside it must already be escaped.
        const auto notValid = [&refused](const QByteArray& reason) {
            return QByteArray(refused)
                .replace("%OUTCOME%", "not valid")
                .replace("\"reason\": null", "\"reason\": \"" + reason + '"');
        };
        // The backslashes are part of the value, since it lands inside a JSON string literal.
        // notValidReasons_data() compares the decoded text and so writes the same sentence without
        // them.
        const QByteArray noHeader = R"(it does not start with the \"g GCE \" header)";
        QTest::newRow("not valid: signature")
            << "file" << QByteArray("G GCE 1983") + hex("80 FD 0D 00 BD F1 4C") << notValid(noHeader) << 2;
        // One byte over the limit. The image starts with a correct header, so its size is the only
        // ground for refusing it.
        QTest::newRow("not valid: 32769 bytes") << "file" << padded(intpiaImage(), 32769)
                                                << notValid("32769 bytes; an image holds at most 32768") << 2;
        QTest::newRow("not valid: empty") << "file" << QByteArray() << notValid(noHeader) << 2;
        QTest::newRow("file not found")
            << "missing" << QByteArray() << QByteArray(refused).replace("%OUTCOME%", "file not found") << 2;
        // A folder is a collection of images; a FIFO is a file that cannot be read.
        QTest::newRow("read error: FIFO")
            << "fifo" << QByteArray()
            << QByteArray(refused)
                   .replace("%OUTCOME%", "read error")
                   .replace(R"("error": null)", R"("error": "not a regular file")")
            << 1;
    }

    void json() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QFETCH(int, exitCode);
        // The row name serves as the file name. The row names hold no quotes or backslashes, so
        // the path can later replace %FILE% in the expected JSON text without escaping.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(':', '-').replace(' ', '_');
        QString input = m_dir.filePath(name);
        if (kind == "file")
            input = writeFile(name, bytes);
        // Nobody opens the other end of this FIFO, so a program that simply opened it for reading
        // would block. The expected "not a regular file" requires that the kind of file is looked
        // at first.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0644), 0);

        const CliRun result = runCli({"--json", input});
        QCOMPARE(result.exitCode, exitCode);
        QJsonParseError error;
        const QJsonDocument actual = QJsonDocument::fromJson(result.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError,
                 qPrintable(error.errorString() + ": " + result.out));
        const QJsonDocument wanted =
            QJsonDocument::fromJson(QByteArray(expected).replace("%FILE%", input.toUtf8()), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        // These keys keep their values; the checksums and changes come on top.
        QStringList keys = wanted.object().keys() + kChangeKeys;
        // "written" and "error" stand in both lists, and QJsonObject::keys() returns its keys
        // sorted, so the combined list has to be made unique and sorted before the two can be
        // equal. Comparing the full lists means that an added key fails the test just as a lost
        // one does.
        keys.removeDuplicates();
        keys.sort();
        QCOMPARE(actual.object().keys(), keys);
        for (const QString& key : wanted.object().keys())
            QCOMPARE(actual.object().value(key), wanted.object().value(key));
    }

    // Each site tells whether the code traced from the header end reaches
    // it; --changes marks the ones it does not.
    void reachedMarks() {
        // The image holds BRA $0013 at $0E, three bytes at $10 that read like JSR $F18B, a real
        // JSR $F18B at $13 and RTS at $16. The branch skips $10, so a walk from the header end at
        // $0E meets only the second site. Both are patched all the same: lying off the code path
        // marks a site but does not exempt it.
        const QString input = writeFile("reached.bin", dataBlockImage());
        CliRun result = runCli({"--json", input});
        QCOMPARE(result.exitCode, 0);
        const QJsonArray sites = QJsonDocument::fromJson(result.out).object().value("sites").toArray();
        QCOMPARE(sites.size(), 2);
        QCOMPARE(sites[0].toObject().value("offset").toInt(), 0x10);
        QCOMPARE(sites[0].toObject().value("reached"), QJsonValue(false));
        QCOMPARE(sites[1].toObject().value("offset").toInt(), 0x13);
        QCOMPARE(sites[1].toObject().value("reached"), QJsonValue(true));

        result = runCli({"--changes", input});
        QCOMPARE(result.exitCode, 0);
        const QList<QByteArray> lines = result.out.split('\n');
        // The new target follows from the sizes. The image is $17 = 23 bytes long, and the INTALL
        // entry lies 25 bytes past its end: 23 + 25 = 48 = $30. A change in the size of the image
        // or of the appended code moves this address in the lines below too.
        QVERIFY(
            lines.contains("0010  INTALL  BD F1 8B -> BD 00 30  JSR $F18B  -> JSR $0030  " + kNotReached));
        QVERIFY(lines.contains("0013  INTALL  BD F1 8B -> BD 00 30  JSR $F18B  -> JSR $0030"));
        QVERIFY(lines.contains("Total patches:      2, 1 of them not on a traced code path"));

        // The listing shows the data site among the data, marked so.
        result = runCli({"--disassemble", input});
        QCOMPARE(result.exitCode, 0);
        // With no title entries the header takes five lines of the listing (two strings, $80,
        // $FD0D and the closing $00), so mid(5) starts at the first instruction. The empty last
        // element comes from the final newline and shows that nothing follows the RTS. Without -o
        // the listing shows the old bytes, hence "becomes".
        QCOMPARE(result.out.split('\n').mid(5),
                 (QList<QByteArray>{
                     "000E  20 03           BRA $0013",
                     "0010  FCB $BD,$F1,$8B  ; INTALL: becomes JSR $0030, not on a traced code path",
                     "0013  BD F1 8B        JSR $F18B  ; INTALL: becomes JSR $0030",
                     "0016  39              RTS",
                     "",
                 }));
    }

    // A trace marks the sites it logged executed, and the walk starts from
    // its addresses too; addresses outside the image are ignored.
    void trace() {
        const QString input = writeFile("traced.bin", dataBlockImage());
        // The log mixes several kinds of line that must be accepted: a CRLF ending, an indented
        // loop count, a blank line and $F18B, which lies far outside the 23-byte image. What
        // remains is $0E, $13 and $16, the same instructions that the walk from the header end
        // finds.
        const QString log = writeFile("traced.log",
                                      "000E: BRA   $0013\n"
                                      "0013: JSR   $F18B\r\n"
                                      "F18B: LDA   #$00\n"
                                      "   (loops for 3 instructions)\n"
                                      "\n"
                                      "0016: RTS\n");
        CliRun result = runCli({"--json", "--trace", log, input});
        QCOMPARE(result.exitCode, 0);
        QJsonObject report = QJsonDocument::fromJson(result.out).object();
        QJsonArray sites = report.value("sites").toArray();
        QCOMPARE(sites[0].toObject().value("executed"), QJsonValue(false));
        QCOMPARE(sites[1].toObject().value("executed"), QJsonValue(true));
        // Nine bytes follow the header. BRA, JSR and RTS take 2 + 3 + 1 = 6 of them, and 6 / 9 is
        // reported as 0.6667, rounded to four places. The log adds no address that the walk had
        // not reached, so the figure is the same as without it.
        QCOMPARE(report.value("code_coverage"), QJsonValue(0.6667));

        result = runCli({"--changes", "--trace", log, input});
        QCOMPARE(result.exitCode, 0);
        const QList<QByteArray> lines = result.out.split('\n');
        QVERIFY(lines.contains("0013  INTALL  BD F1 8B -> BD 00 30  JSR $F18B  -> JSR $0030  executed"));
        QVERIFY(
            lines.contains("0010  INTALL  BD F1 8B -> BD 00 30  JSR $F18B  -> JSR $0030  " + kNotReached));
        QVERIFY(lines.contains("the trace confirms 1 of 2 sites"));

        result = runCli({"--disassemble", "--trace", log, input});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(
            result.out.contains("0013  BD F1 8B        JSR $F18B  ; INTALL: becomes JSR $0030, executed\n"));
        QVERIFY(!result.out.contains("ROM Image too large"));  // warnings stay on standard error
        // In the listing the summary is the last line and starts with a semicolon, as the notes on
        // the instruction lines do. --changes prints the same sentence bare.
        QVERIFY(result.out.endsWith("\n; the trace confirms 1 of 2 sites\n"));

        // Logged there, the data block is code: the union counts.
        const QString dataLog = writeFile("data.log", "0010: JSR $F18B\n");
        // Starting from $10 as well adds the three bytes there to the six already reached, so 9 of
        // 9 are code. The site turns "reached" together with "executed", although the walk from
        // the header end alone does not get to it.
        result = runCli({"--json", "--trace", dataLog, input});
        report = QJsonDocument::fromJson(result.out).object();
        sites = report.value("sites").toArray();
        QCOMPARE(sites[0].toObject().value("executed"), QJsonValue(true));
        QCOMPARE(sites[0].toObject().value("reached"), QJsonValue(true));
        QCOMPARE(report.value("code_coverage"), QJsonValue(1.0));
    }

    // A line that is neither an instruction nor a loop count stops the run
    // before the image is read, naming the line.
    void traceWithABadLine() {
        const QString input = writeFile("bad-trace.bin", dataBlockImage());
        const QString log =
            writeFile("bad.log", "000E: BRA $0013\n(loops for 2 instructions)\nPC=0013 A=00\n");
        const CliRun result = runCli({"--json", "--trace", log, input});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains("bad.log: line 3 is not a traced instruction"), result.err.constData());

        // Status 1, not 2: a log that cannot be read is a failed read, while one with a bad line
        // is input that was refused.
        const CliRun missing = runCli({"--trace", m_dir.filePath("none.log"), input});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.err.contains("cannot read the trace"));
    }

    // A log that cannot be read says why, in the system's words, and
    // nothing is read past it; the image is not patched.
    void unreadableTrace_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory"_ba;
        QTest::newRow("folder") << "folder"
                                << "Is a directory"_ba;
        // As in json(), the FIFO has no writer, so the log has to be turned down by its kind;
        // waiting for its contents would hang the run.
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file"_ba;
        // Read like an ordinary file, /dev/null would pass for an empty log with no bad line in
        // it. The expected refusal keeps it from being treated as a trace that confirms nothing.
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "not a regular file"_ba;
    }

    void unreadableTrace() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reason);
        const QString input = writeFile("unread-trace.bin", dataBlockImage());
        // The slashes are taken out of the row name because they would split it into folders that
        // do not exist. For the /dev/null row the resulting path is replaced below, and for
        // "missing" nothing is created there.
        QString log = m_dir.filePath("unread-" + QString::fromLatin1(QTest::currentDataTag()).remove('/'));
        if (kind == "folder")
            QVERIFY(QDir().mkpath(log));
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0644), 0);
        if (kind == "/dev/null")
            log = kind;
        // The image could be patched and the output path is free, so if the output is absent at
        // the end, the unreadable log is what stopped the run.
        const QString output = m_dir.filePath("unread-trace-out.bin");
        const CliRun result = runCli({"--trace", log, input, "-o", output});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err,
                 "romfix-cli: " + QFile::encodeName(log) + ": cannot read the trace: " + reason + '\n');
        QVERIFY(!QFile::exists(output));
    }

    // A line too long for any debugger's stops the run like a bad one.
    void traceLineTooLong() {
        const QString input = writeFile("long-trace.bin", dataBlockImage());
        // The second line has 18 + 5000 = 5018 bytes, well over the limit of 4096. Its start is a
        // valid instruction like the one before it, so its length is the only thing wrong with it.
        const QString log =
            writeFile("long.log", "000E: BRA $0013\n0013: JSR $F18B ; " + QByteArray(5000, 'x') + '\n');
        const CliRun result = runCli({"--json", "--trace", log, input});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err,
                 "romfix-cli: " + QFile::encodeName(log) + ": line 2 is longer than 4096 bytes\n");
    }

    // A logged address at or past the image's size is none of its code: the
    // listing of the patched image walks the appended routines as it does
    // without the log, from their start only.
    void traceStopsAtTheLoadedSize() {
        const QString input = writeFile("size-trace.bin", demoImage());
        const QString plainOut = m_dir.filePath("size-trace-plain.bin");
        // The run without a log is the reference for both the listing and the written image. Each
        // run gets an output of its own, because an existing file would not be replaced without
        // --force.
        const CliRun plain = runCli({"--disassemble", input, "-o", plainOut});
        QCOMPARE(plain.exitCode, 0);
        // 0x3E is the loaded size, where the VIA init replacement starts.
        const QString log = writeFile("size.log", "001B: JSR $F14C\n003E: JSR $F1AA\n0040: NOP\n0042: NOP\n");
        // Of the logged addresses only $1B lies within the $3E = 62 loaded bytes. The others fall
        // into the 25 bytes that patching appends, and $40 even into the middle of the three-byte
        // JSR at $3E. Used as starting points they would put extra entries into the appended
        // routine, which the listing would note as "also entered".
        const QString tracedOut = m_dir.filePath("size-trace-traced.bin");
        const CliRun traced = runCli({"--disassemble", "--trace", log, input, "-o", tracedOut});
        QCOMPARE(traced.exitCode, 0);
        QVERIFY2(!traced.out.contains("also entered"), traced.out.constData());
        QVERIFY(traced.out.contains("001B  BD 00 3E        JSR $003E  ; INTPIA: was JSR $F14C, executed\n"));
        const QByteArray plainListing = plain.out;
        // Two additions are allowed for a trace: the mark on the executed site and the closing
        // summary. With both taken out, the listings must match byte for byte. The DCNTRL site was
        // not logged, hence 1 of 2.
        QCOMPARE(QByteArray(traced.out)
                     .replace(", executed", "")
                     .replace("; the trace confirms 1 of 2 sites\n", ""),
                 plainListing);
        // A trace changes what is reported about the sites, not how they are patched, so the two
        // images have to be equal.
        QCOMPARE(readFile(tracedOut), readFile(plainOut));
    }

    void codeCoverage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("coverage");
        // The figure is the number of bytes reached as code divided by the number behind the
        // header: 6 of 9, then 8 of 8, then 1 of 3 because RTS ends the walk. A first byte that
        // cannot be decoded leaves 0 of 3. In the last row there are 0 bytes to divide by, and the
        // result has to be 0.0.
        QTest::newRow("branch around data") << dataBlockImage() << 0.6667;
        QTest::newRow("all code") << intpiaImage() << 1.0;
        QTest::newRow("RTS, then data") << cartridge(hex("39 12 12")) << 0.3333;
        QTest::newRow("undefined opcode first") << cartridge(hex("01 12 12")) << 0.0;
        QTest::newRow("nothing behind the header") << cartridge({}) << 0.0;
    }

    void codeCoverage() {
        QFETCH(QByteArray, bytes);
        QFETCH(double, coverage);
        const CliRun result = runCli({"--json", writeFile("coverage.bin", bytes)});
        // Rows with something to patch end with 0 and the others with 3. The JSON report comes in
        // both cases, and only its coverage value matters here.
        QVERIFY(result.exitCode == 0 || result.exitCode == 3);
        QCOMPARE(QJsonDocument::fromJson(result.out).object().value("code_coverage"), QJsonValue(coverage));
    }

    // The program comes back as its source reads, the header field by field
    // and each patch site marked with what it becomes.
    void disassemble() {
        const QString input = writeFile("demo.bin", demoImage());
        const CliRun result = runCli({"--disassemble", input});
        QCOMPARE(result.exitCode, 0);
        // To get this listing, the walk has to follow BSR into $2F as well as BRA back to $1E, and
        // stop at the PULS that loads PC. That leaves $3A to $3D as FCB data, although LEAX refers
        // to them. Instructions of one to five bytes share a fixed column for the mnemonic, so the
        // blanks are part of what is checked.
        QCOMPARE(QString::fromUtf8(result.out),
                 QString("0000  FCC \"g GCE \"\n"
                         "0006  FCC \"1983\"\n"
                         "000A  FCB $80\n"
                         "000B  FDB $FD0D\n"
                         "000D  FCB $F8,$50,$20,$D8\n"
                         "0011  FCC \"DEMO\"\n"
                         "0015  FCB $80\n"
                         "0016  FCB $00\n"
                         "0017  10 CE CB EA     LDS #$CBEA\n"
                         "001B  BD F1 4C        JSR $F14C  ; INTPIA: becomes JSR $003E\n"
                         "001E  BD F1 92        JSR $F192\n"
                         "0021  86 9F           LDA #$9F  ; DCNTRL: becomes LDA #$DF\n"
                         "0023  B7 D0 02        STA $D002\n"
                         "0026  30 8C 11        LEAX $003A,PCR\n"
                         "0029  E6 80           LDB ,X+\n"
                         "002B  8D 02           BSR $002F\n"
                         "002D  20 EF           BRA $001E\n"
                         "002F  34 16           PSHS A,B,X\n"
                         "0031  10 AE 9F C8 80  LDY [$C880]\n"
                         "0036  A6 A4           LDA ,Y\n"
                         "0038  35 96           PULS A,B,X,PC\n"
                         "003A  FCB $01,$02,$04,$08\n"));
        // An image that can be patched gives no warnings, and without -o the patches appear as
        // notes only: the input file keeps its bytes.
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(readFile(input), demoImage());
    }

    // With -o the image is written as a normal run writes it, and the
    // listing is of the patched image, the appended routine traced as code.
    void disassemblePatched() {
        const QString input = writeFile("demo-in.bin", demoImage());
        const QString output = m_dir.filePath("demo-out.bin");
        const CliRun result = runCli({"--disassemble", input, "-o", output});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(output), patchedByTheEngine(demoImage()));
        const QStringList lines = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
        // After patching, the site lines show the new bytes and the note turns round, from
        // "becomes" to "was". The table at $3A must stay data although code now begins right
        // behind it at $3E.
        QVERIFY(lines.contains("001B  BD 00 3E        JSR $003E  ; INTPIA: was JSR $F14C"));
        QVERIFY(lines.contains("0021  86 DF           LDA #$DF  ; DCNTRL: was LDA #$9F"));
        QVERIFY(lines.contains("003A  FCB $01,$02,$04,$08"));
        QVERIFY(lines.contains("003E  BD F1 AA        JSR $F1AA  ; appended: VIA init replacement"));
        // The last instruction starts at $54 and is three bytes long, so the image ends at $57 =
        // 87, which is the 62 loaded bytes plus 25 appended ones.
        QCOMPARE(lines.value(lines.size() - 1), QString("0054  7E F1 92        JMP $F192"));
    }

    // Exit status and standard error as for a normal run; a refused image
    // has no listing.
    void disassembleOutcomes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        // The expected first line tells an accepted image from a refused one: an image with
        // nothing to patch is still listed, while one that is not valid or whose title list
        // overruns gives no output at all.
        QTest::addColumn<QString>("firstLine");  // empty: no listing at all
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("not patched") << cartridge(hex("12 39")) << 3 << QString("0000  FCC \"g GCE \"")
                                     << QByteArray(
                                            "romfix-cli: Patch: No conflicts detected.\nromfix-cli: The ROM "
                                            "image has not been patched.\n");
        QTest::newRow("not valid")
            << QByteArray("g GCE") << 2 << QString()
            << QByteArray(
                   ": Not a valid Vectrex ROM image!\nromfix-cli: %INPUT%: it does not start "
                   "with the \"g GCE \" header\n");
        QTest::newRow("header overrun") << headerStart() << 2 << QString()
                                        << QByteArray(": the title list runs past the end of the image\n");
    }

    void disassembleOutcomes() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        QFETCH(QString, firstLine);
        QFETCH(QByteArray, err);
        const QString input = writeFile("outcome.bin", bytes);
        const QString output = m_dir.filePath("outcome-out.bin");
        // Each row runs without and with -o. None of these images is patched, so -o may change
        // neither the status nor the messages, and no file may appear at the output path.
        for (const QStringList& extra : {QStringList{}, QStringList{"-o", output}}) {
            const CliRun result = runCli(QStringList{"--disassemble", input} + extra);
            QCOMPARE(result.exitCode, exitCode);
            // section() gives an empty string for empty output, so the rows without a listing pass
            // this line with an empty firstLine.
            QCOMPARE(QString::fromUtf8(result.out).section('\n', 0, 0), firstLine);
            // Some expected texts start in the middle of a line, after the path of the input,
            // which is why only the end is compared. Where the path occurs inside the text,
            // %INPUT% is replaced first.
            QVERIFY2(result.err.endsWith(QByteArray(err).replace("%INPUT%", QFile::encodeName(input))),
                     result.err.constData());
            QVERIFY(!QFile::exists(output));
        }
    }

    void writesThePatchedImage() {
        const QString input = writeFile("write-in.bin", intpiaImage());
        const QString output = m_dir.filePath("write-out.bin");
        const CliRun result = runCli({input, "-o", output});
        QCOMPARE(result.exitCode, 0);
        const QByteArray written = readFile(output);
        QCOMPARE(written, patchedByTheEngine(intpiaImage()));
        // The comparison above would pass if the engine itself went wrong, since both sides come
        // from it. The fixed number does not depend on it: 30 bytes of input plus 25 appended.
        QCOMPARE(written.size(), 55);
        QCOMPARE(readFile(input), intpiaImage());
    }

    // Nothing is written when nothing was patched, or the input was refused.
    void writesNothingUnlessPatched_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        // clang-format off
        QTest::newRow("not patched")    << cartridge(hex("12 12 12"))     << 3;
        QTest::newRow("not valid")      << QByteArray("g GCE")            << 2;
        QTest::newRow("header overrun") << headerStart()                  << 2;
        // clang-format on
    }

    void writesNothingUnlessPatched() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        const QString input = writeFile("unpatched-in.bin", bytes);
        const QString output = m_dir.filePath("unpatched-out.bin");
        // --force allows an existing file to be replaced; it gives no reason to write an image
        // that was not patched. Writing those takes --all, which verdicts() covers.
        for (const QStringList& extra : {QStringList{}, QStringList{"--force"}}) {
            const CliRun result = runCli(QStringList{input, "-o", output} + extra);
            QCOMPARE(result.exitCode, exitCode);
            QVERIFY(!QFile::exists(output));
        }
    }

    void existingOutputNeedsForce() {
        const QString input = writeFile("force-in.bin", intpiaImage());
        const QString output = writeFile("force-out.bin", "keep me");

        CliRun result = runCli({"--json", input, "-o", output});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readFile(output), QByteArray("keep me"));
        QVERIFY(result.err.contains("force-out.bin"));
        // The outcome describes what became of the image in memory, so it stays "patched" when the
        // write is refused. A script has to look at the exit status or at "written" and "error" to
        // learn whether there is a file.
        QCOMPARE(QJsonDocument::fromJson(result.out).object().value("outcome").toString(),
                 QString("patched"));

        result = runCli({input, "-o", output, "--force"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(output), patchedByTheEngine(intpiaImage()));
    }

    void unwritableOutputIsAnIoError() {
        const QString input = writeFile("unwritable-in.bin", intpiaImage());
        // The folder of the output does not exist. --force covers a file in the way, not a missing
        // folder, so the run fails and creates neither.
        const QString output = m_dir.filePath("no-such-dir/out.bin");
        const CliRun result = runCli({input, "-o", output, "--force"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!QFile::exists(output));
        QVERIFY(!result.err.isEmpty());
    }

    // The plain report ends with one line that says what became of the
    // image; the exit status says the same. %OUT% stands for the output.
    void verdicts_data() {
        QTest::addColumn<QByteArray>("bytes");  // null: no file at the path
        QTest::addColumn<QString>("target");    // "", "-o", "-o taken", "-o same" (the output as it would be
                                                // written), each maybe with " --all", or "--out-dir --all"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("written");
        const QString twoRefused = "2 calls could not be redirected (the image is too large)";
        const QString oneRefused = "1 call could not be redirected (the image is too large)";
        // Three NOPs: a valid image without any call or store to patch, so the outcome is "not
        // patched" with no site refused.
        const QByteArray nothing = cartridge(hex("12 12 12"));
        // clang-format off
        QTest::newRow("patched")                  << intpiaImage() << "" << 0
                                                  << "Patched; not written (give -o OUT)" << false;
        QTest::newRow("patched, -o")              << intpiaImage() << "-o" << 0
                                                  << "Patched: written to %OUT%" << true;
        // The existing file holds other bytes, so it is protected and the run counts as a failed
        // write. The next row has the same situation except for the contents.
        QTest::newRow("patched, -o taken")        << intpiaImage() << "-o taken" << 1
                                                  << "Patched; not written: %OUT% exists" << false;
        // The file already holds exactly the bytes that would be written. Nothing needs replacing,
        // so the run succeeds without --force, and repeating a command is harmless.
        QTest::newRow("patched, -o up to date")   << intpiaImage() << "-o same" << 0
                                                  << "Patched; up to date: %OUT%" << true;
        QTest::newRow("nothing to patch, -o up to date --all") << nothing << "-o same --all" << 0
                                                  << "Nothing to patch; up to date: %OUT%" << true;
        QTest::newRow("nothing to patch")         << nothing << "" << 3 << "Nothing to patch." << false;
        QTest::newRow("nothing to patch, -o")     << nothing << "-o" << 3 << "Nothing to patch." << false;
        // With --all an image that needs no patch is copied, and the status turns from 3 to 0,
        // because the run did what was asked.
        QTest::newRow("nothing to patch, --all")  << nothing << "--out-dir --all" << 0
                                                  << "Nothing to patch; copied to %OUT%" << true;
        QTest::newRow("nothing to patch, -o --all") << nothing << "-o --all" << 0
                                                  << "Nothing to patch; copied to %OUT%" << true;
        QTest::newRow("nothing to patch, -o taken --all") << nothing << "-o taken --all" << 1
                                                  << "Nothing to patch; not copied: %OUT% exists" << false;
        QTest::newRow("two calls refused, -o")    << refusedCallsImage() << "-o" << 4
                                                  << "Not fixed: " + twoRefused << false;
        // The copy is made, but the status stays 4: --all decides what is written and does not
        // hide calls that could not be redirected.
        QTest::newRow("two calls refused, -o --all") << refusedCallsImage() << "-o --all" << 4
                                                  << "Not fixed: " + twoRefused + "; copied to %OUT%" << true;
        QTest::newRow("patched, -o --all")        << intpiaImage() << "-o --all" << 0
                                                  << "Patched: written to %OUT%" << true;
        // A single call is refused because the appended code does not fit: 32760 + 25 = 32785,
        // which is 17 bytes over the limit of 32768. The row also checks the singular "1 call".
        QTest::newRow("one call refused")         << padded(cartridge(hex("BD F1 4C")), 32760) << "" << 4
                                                  << "Not fixed: " + oneRefused << false;
        QTest::newRow("partly fixed")             << partlyFixedImage() << "" << 4
                                                  << "Partly fixed: " + oneRefused + "; not written (give -o OUT)"
                                                  << false;
        QTest::newRow("partly fixed, -o")         << partlyFixedImage() << "-o" << 4
                                                  << "Partly fixed: " + oneRefused + "; written to %OUT%" << true;
        // Two things go wrong here, a refused call and an output that is in the way. The failed
        // write wins, so the status is 1 and not 4, while the verdict still names both.
        QTest::newRow("partly fixed, -o taken")   << partlyFixedImage() << "-o taken" << 1
                                                  << "Partly fixed: " + oneRefused + "; not written: %OUT% exists"
                                                  << false;
        QTest::newRow("not valid")                << QByteArray("g GCE") << "-o" << 2
                                                  << "Not patched: not a valid Vectrex ROM image." << false;
        QTest::newRow("header overrun")           << headerStart() << "" << 2
                                                  << "Not patched: the title list runs past the end of the image."
                                                  << false;
        QTest::newRow("file not found")           << QByteArray() << "" << 2
                                                  << "Not patched: the file was not found." << false;
        // clang-format on
    }

    void verdicts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(QString, verdict);
        QFETCH(bool, written);
        // Each row gets a fresh folder, because in.bin and out.bin are the same names throughout
        // and several rows check that out.bin does not exist.
        QTemporaryDir folder;
        const QString input = folder.filePath("in.bin");
        // isNull() and not isEmpty(): only the row without a file passes a null array, so an empty
        // file would still be created and tested as such.
        if (!bytes.isNull())
            QVERIFY(romfix::testing::writeFile(input, bytes));
        QStringList arguments{input};
        QString output = folder.filePath("out.bin");
        if (target.startsWith("-o"))
            arguments << "-o" << output;
        // The prefixes overlap on purpose. "-o taken --all" first adds -o, then puts a file in the
        // way here, and below gets --all because of its ending. "-o same" is prepared with the
        // engine's own result, so that row must use an image with a complete title list.
        if (target.startsWith("-o taken"))
            QVERIFY(romfix::testing::writeFile(output, "taken"));
        if (target.startsWith("-o same"))
            QVERIFY(romfix::testing::writeFile(output, patchedByTheEngine(bytes)));
        if (target.startsWith("-o") && target.endsWith("--all"))
            arguments << "--all";
        // With --out-dir the output takes the name of the input inside the given folder, so the
        // expected path becomes out/in.bin. The folder itself is not created here; the program has
        // to do that.
        if (target == "--out-dir --all") {
            arguments << "--out-dir" << folder.filePath("out") << "--all";
            output = folder.filePath("out/in.bin");
        }

        const CliRun result = runCli(arguments);
        QCOMPARE(result.exitCode, exitCode);
        const QStringList lines = QString::fromUtf8(result.out).split('\n');
        // The output ends in a newline, so the last element of the split is empty and the verdict
        // is the one before it. Both are checked, so that nothing can follow the verdict.
        QCOMPARE(lines.value(lines.size() - 1), QString());
        QCOMPARE(lines.value(lines.size() - 2), QString(verdict).replace("%OUT%", output));
        // The --out-dir row has an image with nothing to patch, so its copy has to equal the
        // input. A "taken" file must keep its contents, and in the remaining rows there may be no
        // output at all.
        if (written)
            QCOMPARE(readFile(output), target.startsWith("-o") ? patchedByTheEngine(bytes) : bytes);
        else if (target.startsWith("-o taken"))
            QCOMPARE(readFile(output), QByteArray("taken"));
        else
            QVERIFY(!QFile::exists(output));
    }

    // An image that is not valid says why on the line after the refusal,
    // and in the JSON.
    void notValidReasons_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QString noHeader = R"(it does not start with the "g GCE " header)";
        // The first two files start with a correct header and are refused for their size, which
        // the message gives as the real byte count. The other three are too short or begin with
        // other text, and an empty file gets the same reason as these.
        QTest::newRow("65536 bytes") << padded(intpiaImage(), 65536)
                                     << "65536 bytes; an image holds at most 32768";
        QTest::newRow("32769 bytes") << padded(intpiaImage(), 32769)
                                     << "32769 bytes; an image holds at most 32768";
        QTest::newRow("text") << QByteArray("# README\n") << noHeader;
        QTest::newRow("signature cut short") << QByteArray("g GCE") << noHeader;
        QTest::newRow("empty") << QByteArray("") << noHeader;
    }

    void notValidReasons() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString input = writeFile("invalid.bin", bytes);
        const CliRun plain = runCli({input});
        QCOMPARE(plain.exitCode, 2);
        // Two lines with the same prefix are expected, the refusal first and the reason second,
        // and nothing else on standard error. The JSON carries the reason alone, without program
        // name or path.
        QCOMPARE(QString::fromUtf8(plain.err), "romfix-cli: " + input +
                                                   ": Not a valid Vectrex ROM image!\nromfix-cli: " + input +
                                                   ": " + reason + '\n');
        const CliRun json = runCli({"--json", input});
        QCOMPARE(json.exitCode, 2);
        QCOMPARE(QJsonDocument::fromJson(json.out).object().value("reason").toString(), reason);
    }

    // People get the fields on standard output and the warnings, one line per
    // text line, on standard error.
    void plainOutput() {
        // Two title entries follow the header. The first ends with $80 and the second with $FF,
        // and each must come out as a line of its own. The list takes 16 bytes, so the header ends
        // at 13 + 16 = 29 = $1D, with a NOP and one call to $F14C behind it.
        const QByteArray image =
            headerStart() + hex("F8 50 20 D8 41 42 43 80 FC 60 20 D0 44 45 FF 00") + hex("12 BD F1 4C");
        // Padding to 32750 leaves 18 bytes up to the limit, and the replacement needs 25. The call
        // is found but refused, which gives 1 candidate, 0 patches and status 4.
        const QString input = writeFile("plain.bin", padded(image, 32750));
        const CliRun result = runCli({input});
        QCOMPARE(result.exitCode, 4);  // the INTPIA redirect was refused
        const QList<QByteArray> lines = result.out.split('\n');
        QVERIFY(lines.contains("File:               " + input.toUtf8()));
        QVERIFY(lines.contains("Size:               32750 bytes"));
        QVERIFY(lines.contains("Header:             g GCE 1983"));
        // The second title is looked up relative to the first, because its line has no label: it
        // is indented by the 20 columns that labels take up.
        const qsizetype title = lines.indexOf("Title:              ABC");
        QVERIFY(title >= 0);
        QCOMPARE(lines.value(title + 1), QByteArray("                    DE"));
        QVERIFY(lines.contains("Header end:         $1D"));
        QVERIFY(lines.contains("INTPIA candidates:  1"));
        QVERIFY(lines.contains("INTPIA patches:     0"));
        QVERIFY(lines.contains("Total patches:      0"));
        QVERIFY(!result.out.contains("Patched size"));  // the verdict says it
        QVERIFY(
            result.out.endsWith("\nNot fixed: 1 call could not be redirected (the image is too large)\n"));
        // The JSON rows show the last warning as one text with a CR in the middle. Here that CR
        // becomes a line break, and the program name is repeated in front of the second line while
        // the "Patch:" title is not.
        QCOMPARE(result.err, QByteArray("romfix-cli: Patch: ROM Image too large for INTPIA patch!\n"
                                        "romfix-cli: Patch: No conflicts detected.\n"
                                        "romfix-cli: The ROM image has not been patched.\n"));

        const CliRun patched = runCli({writeFile("plain-patched.bin", intpiaImage())});
        QCOMPARE(patched.exitCode, 0);
        QVERIFY(patched.out.split('\n').contains("Patched size:       55 bytes"));
        QVERIFY(patched.out.split('\n').contains("Header end:         $16"));
    }

    // Control bytes from the image are escaped, never sent to the terminal.
    void plainOutputEscapesControlBytes() {
        // The length 10 covers the six signature characters plus ESC, [, 2 and J, the sequence
        // that clears a terminal. The title holds $07, the bell. Header and title are thus both
        // checked as ways for image bytes to reach the terminal.
        const QByteArray image =
            QByteArray("g GCE \x1b[2J", 10) + hex("80 FD 0D") + hex("F8 50 20 D8 41 07 80 00");
        const CliRun result = runCli({writeFile("escape.bin", image)});
        QCOMPARE(result.exitCode, 3);
        QVERIFY(!result.out.contains('\x1b'));
        QVERIFY(!result.out.contains('\x07'));
        QVERIFY(result.out.contains("Header:             g GCE \\x1B[2J"));
        QVERIFY(result.out.contains("Title:              A\\x07"));
    }

    // One line naming the problem, one pointing at the help, under the
    // program's base name; nothing on standard output.
    void badCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        const QString oneImage = "-o takes one image file; use --out-dir for several images.";
        const QString oneListing = "--disassemble takes one image file.";
        const QString listingOnly =
            "--disassemble prints only the listing: no --json, --changes or --out-dir.";
        const QString oneStream = "- reads one image from standard input; give no other input with it.";
        // clang-format off
        QTest::newRow("no input")        << QStringList{} << "No input file given.";
        QTest::newRow("-o, two inputs")  << QStringList{"a.bin", "b.bin", "-o", "x.bin"} << oneImage;
        QTest::newRow("-o, a folder")    << QStringList{".", "-o", "x.bin"} << oneImage;
        // The test creates no a.zip, so it is the name that makes the argument count as an
        // archive, which may hold several images. The same goes for a.bin and the others: the
        // command line is judged before an input is opened.
        QTest::newRow("-o, an archive")  << QStringList{"a.zip", "-o", "x.bin"} << oneImage;
        QTest::newRow("-o and --out-dir") << QStringList{"a.bin", "-o", "x.bin", "--out-dir", "out"}
                                          << "-o and --out-dir exclude each other.";
        QTest::newRow("--all alone")     << QStringList{"a.bin", "--all"} << "--all needs -o or --out-dir.";
        QTest::newRow("unknown option")  << QStringList{"--frobnicate", "a.bin"} << "Unknown option '--frobnicate'.";
        QTest::newRow("-o without file") << QStringList{"a.bin", "-o"} << "Missing value after '-o'.";
        QTest::newRow("-o twice")        << QStringList{"a.bin", "-o", "x.bin", "-o", "y.bin"}
                                         << "Only one output file may be given.";
        QTest::newRow("--disassemble, two inputs") << QStringList{"--disassemble", "a.bin", "b.bin"} << oneListing;
        QTest::newRow("--disassemble, a folder")   << QStringList{"--disassemble", "."} << oneListing;
        QTest::newRow("--disassemble --json")      << QStringList{"--disassemble", "--json", "a.bin"} << listingOnly;
        QTest::newRow("--disassemble --changes")   << QStringList{"--disassemble", "--changes", "a.bin"}
                                                   << listingOnly;
        QTest::newRow("--disassemble --out-dir")   << QStringList{"--disassemble", "a.bin", "--out-dir", "out"}
                                                   << listingOnly;
        QTest::newRow("--trace, two inputs")       << QStringList{"--trace", "t.log", "a.bin", "b.bin"}
                                                   << "--trace takes one image file.";
        QTest::newRow("--trace twice")             << QStringList{"--trace", "t.log", "--trace", "u.log", "a.bin"}
                                                   << "Only one trace may be given.";
        QTest::newRow("-, another input")          << QStringList{"-", "a.bin"} << oneStream;
        QTest::newRow("- twice")                   << QStringList{"-", "-"} << oneStream;
        // This command line breaks two rules, since --out-dir cannot be used with standard input
        // either. The message about "-" next to another input has to come first; the row after
        // this one gets the other message.
        QTest::newRow("-, a folder")               << QStringList{".", "-", "--out-dir", "out"} << oneStream;
        QTest::newRow("- --out-dir")               << QStringList{"-", "--out-dir", "out"}
                                                   << "--out-dir writes an image by its name, and standard input has none; use -o.";
        QTest::newRow("--out-dir -")               << QStringList{"a.bin", "b.bin", "--out-dir", "-"}
                                                   << "--out-dir takes a folder; use -o - to write one image to standard output.";
        QTest::newRow("-o -, a folder")            << QStringList{".", "-o", "-"} << oneImage;
        // clang-format on
    }

    void badCommandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        const CliRun result = runCli(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(QString::fromUtf8(result.err), "romfix-cli: " + problem + "\nTry 'romfix-cli --help'.\n");
    }

    // "-" reads the image from standard input and is its name in reports;
    // "-o -" sends the image to standard output and the report, the verdict
    // last, to standard error.
    void standardStreams_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("arguments");  // "%IN%": the input file
        QTest::addColumn<bool>("piped");             // the bytes come on standard input
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("image");  // on standard output with -o -
        QTest::addColumn<QString>("verdict");
        const QByteArray nothing = cartridge(hex("12 12 12"));
        const QByteArray patched = patchedByTheEngine(intpiaImage());
        // clang-format off
        QTest::newRow("- in")              << intpiaImage() << QStringList{"-"} << true << 0 << QByteArray()
                                           << "Patched; not written (give -o OUT)";
        // %IN% is replaced by the real path in standardStreams(), because the input file does not
        // exist yet when the rows are built.
        QTest::newRow("-o - out")          << intpiaImage() << QStringList{"%IN%", "-o", "-"} << false << 0 << patched
                                           << "Patched: written to standard output";
        QTest::newRow("- in, -o - out")    << intpiaImage() << QStringList{"-", "-o", "-"} << true << 0 << patched
                                           << "Patched: written to standard output";
        QTest::newRow("nothing to patch")  << nothing << QStringList{"-", "-o", "-"} << true << 3 << QByteArray()
                                           << "Nothing to patch.";
        QTest::newRow("nothing to patch, --all") << nothing << QStringList{"-", "-o", "-", "--all"} << true << 0
                                           << nothing << "Nothing to patch; copied to standard output";
        // The stream is longer than an image may be, so it is refused. The image column is empty:
        // standard output must not receive the part that was read.
        QTest::newRow("too large a stream") << padded(intpiaImage(), 40000) << QStringList{"-", "-o", "-"} << true
                                           << 2 << QByteArray() << "Not patched: not a valid Vectrex ROM image.";
        // clang-format on
    }

    void standardStreams() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, arguments);
        QFETCH(bool, piped);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, image);
        QFETCH(QString, verdict);
        const QString input = writeFile("stream-in.bin", bytes);
        arguments.replaceInStrings("%IN%", input);
        // Standard input is connected to the file itself here, so the program can ask for its
        // length. standardInputPipe() covers the case where it cannot.
        const CliRun result = runCli(arguments, [&](QProcess& process) {
            if (piped)
                process.setStandardInputFile(input);
        });
        QCOMPARE(result.exitCode, exitCode);
        // In this table -o occurs only together with "-", so its presence alone tells that the
        // image goes to standard output and the report to standard error. Looking for "-" would
        // not do, since that is also the name of standard input.
        const bool toStandardOutput = arguments.contains("-o");
        const QByteArray report = toStandardOutput ? result.err : result.out;
        // With -o the whole of standard output must be the image, without a single line of the
        // report. Without it the image column is empty and the comparison passes.
        QCOMPARE(toStandardOutput ? result.out : QByteArray(), image);
        QVERIFY2(
            report.startsWith("File:               " + (piped ? "-"_ba : QFile::encodeName(input)) + '\n'),
            report.constData());
        QVERIFY2(report.endsWith('\n' + verdict.toUtf8() + '\n'), report.constData());
        if (bytes.size() > 32768)
            QVERIFY(report.contains(
                "romfix-cli: -: 40000 bytes; an image holds at most 32768\n"));  // a redirected file tells
                                                                                 // its length
    }

    // Through a pipe, which gives its bytes in pieces and no length.
    void standardInputPipe() {
        const QString small = writeFile("pipe-in.bin", intpiaImage());
        const QString large = writeFile("pipe-large.bin", padded(intpiaImage(), 40000));
        for (const QString& input : {small, large}) {
            QProcess process;
            // The shell receives the program path as $0 and the input as $1, so neither needs
            // quoting inside the script. A pipeline ends with the status of its last command, so
            // the exit code checked below is that of romfix-cli and not of cat.
            process.start("/bin/sh", {"-c", R"sh(cat "$1" | exec "$0" - -o -)sh", ROMFIX_CLI_PATH, input});
            const CliRun result = finished(process);
            if (input == small) {
                QCOMPARE(result.exitCode, 0);
                QCOMPARE(result.out, patchedByTheEngine(intpiaImage()));
            } else {
                QCOMPARE(result.exitCode, 2);
                QVERIFY(result.out.isEmpty());
                // A pipe does not tell its length, so the message can only say "more than 32768
                // bytes". The same 40000 bytes from a redirected file are reported as 40000 in
                // standardStreams().
                QVERIFY2(result.err.contains(
                             "romfix-cli: -: more than 32768 bytes; an image holds at most 32768\n"),
                         result.err.constData());
            }
        }
    }

    // The JSON report names standard input "-" and goes to standard error
    // beside an image on standard output.
    void standardStreamsJson() {
        const QString input = writeFile("stream-json.bin", intpiaImage());
        const CliRun result = runCli({"--json", "-", "-o", "-"},
                                     [&](QProcess& process) { process.setStandardInputFile(input); });
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, patchedByTheEngine(intpiaImage()));
        // Standard error is parsed as a whole, so one warning or status line next to the report
        // would break the JSON and leave every value below empty.
        const QJsonObject report = QJsonDocument::fromJson(result.err).object();
        QCOMPARE(report.value("file").toString(), QString("-"));
        QCOMPARE(report.value("written").toString(), QString("-"));
        QCOMPARE(report.value("patched_size").toInt(), 55);
    }

    // An image is never sent to a terminal; nothing is read or written.
    void standardOutputOnATerminal() {
        // A pseudo-terminal gives the test a real terminal without needing one itself: the program
        // writes to the slave side, and the test can read from the master what arrived. O_NOCTTY
        // keeps it from becoming the controlling terminal of the test process.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        QCOMPARE(::grantpt(master), 0);
        QCOMPARE(::unlockpt(master), 0);
        const QByteArray slaveName = ::ptsname(master);
        const QString input = writeFile("terminal-in.bin", intpiaImage());
        const CliRun result = runCli({input, "-o", "-"}, [&slaveName](QProcess& process) {
            // The modifier runs in the child after QProcess has set up its own pipes, so dup2()
            // can put the terminal in place of standard output while standard error stays readable
            // for the test. The name is captured by value and only system calls are made, because
            // little else may be used between fork and exec.
            process.setChildProcessModifier([slaveName] {
                const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY);
                ::dup2(slave, STDOUT_FILENO);
            });
        });
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err,
                 "romfix-cli: -o -: standard output is a terminal; send it to a file or a pipe.\n"_ba);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // The master was made non-blocking, so read() returns at once. A byte from the program
        // would give 1; with nothing to read it fails with -1. In blocking mode the call could
        // wait for ever in the case that should pass.
        char byte = 0;
        QCOMPARE(::read(master, &byte, 1), ssize_t(-1));  // nothing reached the terminal
    }

    // A full standard output is a failed write of the image.
    void standardOutputFull() {
        // /dev/full accepts being opened and then fails writes with "No space left on device".
        // That tests the error path of a write without filling a disk, but the device is not there
        // on all systems.
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full on this system");
        const QString input = writeFile("full-image-in.bin", intpiaImage());
        const CliRun result =
            runCli({input, "-o", "-"}, [](QProcess& process) { process.setStandardOutputFile("/dev/full"); });
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("romfix-cli: standard output: cannot write: No space left on device\n"),
                 result.err.constData());
        // The report goes to standard error here because standard output is reserved for the
        // image, so the verdict can still tell that the write failed.
        QVERIFY(result.err.endsWith(
            "\nPatched; not written: cannot write standard output: No space left on device\n"));
    }

    void helpOptions_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("-h") << "-h";
        QTest::newRow("--help") << "--help";
        QTest::newRow("--help-all") << "--help-all";
    }

    void helpOptions() {
        QFETCH(QString, option);
        const CliRun result = runCli({option});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith("Usage:"));
        QCOMPARE(result.err, QByteArray());
    }

    // What --json says of the output, and the one line on standard error
    // when it was not written.
    void reportsTheWrite_data() {
        QTest::addColumn<QString>("output");    // in the test's folder; "%LONG%": a 4094-character path
        QTest::addColumn<QString>("existing");  // what is there before: nothing, "file" or "fifo"
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("error");    // the JSON "error"; empty when written
        QTest::addColumn<QString>("message");  // standard error after "<output>: "
        QTest::addColumn<int>("exitCode");
        // The JSON "error" holds the bare reason, while the line on standard error adds what was
        // done or what can be done about it. The rows therefore carry two texts, and both are
        // empty when the file was written.
        QTest::newRow("new file") << "new.bin"
                                  << "" << false << ""
                                  << "" << 0;
        QTest::newRow("existing file") << "taken.bin"
                                       << "file" << false << "already exists"
                                       << "already exists; not replaced (use --force)" << 1;
        QTest::newRow("existing file, --force") << "forced.bin"
                                                << "file" << true << ""
                                                << "" << 0;
        // --force is given and still does not help: it covers regular files only. Opening a FIFO
        // without a reader for writing would also block, so its kind has to be noticed before
        // that.
        QTest::newRow("fifo, --force") << "fifo"
                                       << "fifo" << true << "not a regular file"
                                       << "not a regular file; not replaced" << 1;
        QTest::newRow("missing folder") << "none/out.bin"
                                        << "" << false << "No such file or directory"
                                        << "cannot write: No such file or directory" << 1;
        QTest::newRow("path too long") << "%LONG%"
                                       << "" << false << "File name too long"
                                       << "cannot write: File name too long" << 1;
    }

    void reportsTheWrite() {
        QFETCH(QString, output);
        QFETCH(QString, existing);
        QFETCH(bool, force);
        QFETCH(QString, error);
        QFETCH(QString, message);
        QFETCH(int, exitCode);
        const QString input = writeFile("report-in.bin", intpiaImage());
        // The folder, the slash and the filler add up to 4094 characters whatever the folder is
        // called. For a folder path of 20 characters: 20 + 1 + (4093 - 20) = 4094. The name made
        // of n's alone is far longer than file systems allow, so the system refuses the path.
        output = output == "%LONG%" ? m_dir.path() + '/' + QString(4093 - m_dir.path().size(), 'n')
                                    : m_dir.filePath(output);
        if (existing == "file")
            QVERIFY(romfix::testing::writeFile(output, "old"));
        if (existing == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0644), 0);

        const CliRun result = runCli(QStringList{"--json", input, "-o", output} +
                                     (force ? QStringList{"--force"} : QStringList{}));
        QCOMPARE(result.exitCode, exitCode);
        const QJsonObject json = QJsonDocument::fromJson(result.out).object();
        QCOMPARE(json.value("outcome").toString(), QString("patched"));
        // Exactly one of "written" and "error" is set: the path with a null error, or null with
        // the reason. The outcome above stays "patched" in both cases.
        QCOMPARE(json.value("written"), error.isEmpty() ? QJsonValue(output) : QJsonValue(QJsonValue::Null));
        QCOMPARE(json.value("error"), error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error));
        QCOMPARE(QString::fromLocal8Bit(result.err),
                 message.isEmpty() ? "" : "romfix-cli: " + output + ": " + message + '\n');
        if (error.isEmpty())
            QCOMPARE(readFile(output), patchedByTheEngine(intpiaImage()));
        // A refused write must leave the old contents. With --force the error is empty and the
        // comparison before this one has already checked the new contents.
        if (existing == "file" && !error.isEmpty())
            QCOMPARE(readFile(output), QByteArray("old"));
    }

    // Never replaced, not even with --force; the node stays what it was. A
    // FIFO stands in for a device: a fault would replace a real one.
    void nonRegularTargets_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("force");
        for (const char* kind : {"fifo", "link to a fifo", "folder"}) {
            // The name goes through "%s" because addRow() takes a printf format. Each kind gets
            // two rows: without --force the message must already be about the kind of file and not
            // "already exists", and with --force it must not change.
            QTest::addRow("%s", kind) << kind << false;
            QTest::addRow("%s, --force", kind) << kind << true;
        }
    }

    void nonRegularTargets() {
        QFETCH(QString, kind);
        QFETCH(bool, force);
        namespace fs = std::filesystem;
        // The row name includes the --force part, so both rows of a kind get a node of their own
        // in the shared folder and mkfifo() does not meet one left by the other.
        const QString name = "node " + QString::fromLatin1(QTest::currentDataTag()).replace('/', '_');
        const fs::path target = QFile::encodeName(m_dir.filePath(name)).toStdString();
        if (kind == "fifo")
            QCOMPARE(::mkfifo(target.c_str(), 0644), 0);
        if (kind == "link to a fifo") {
            QCOMPARE(::mkfifo((target.string() + " (fifo)").c_str(), 0644), 0);
            // The link holds just a file name, which is resolved in the folder of the link itself,
            // so the working directory of the program does not matter.
            fs::create_symlink(target.filename().string() + " (fifo)", target);
        }
        if (kind == "folder")
            fs::create_directory(target);
        // symlink_status() looks at the link and not at what it points to, so a link replaced by a
        // regular file would be noticed. The check at the end follows the link and makes sure that
        // the FIFO behind it is still there.
        const fs::file_type before = fs::symlink_status(target).type();

        const QString input = writeFile("node-in.bin", intpiaImage());
        const QString output = QFile::decodeName(target.c_str());
        const CliRun result =
            runCli(QStringList{input, "-o", output} + (force ? QStringList{"--force"} : QStringList{}));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.endsWith(": not a regular file; not replaced\n"), result.err.constData());
        QCOMPARE(fs::symlink_status(target).type(), before);
        if (kind == "link to a fifo")
            QVERIFY(fs::is_fifo(target));
    }

    // A write cut short by a file-size limit (`ulimit -f`) fails with the
    // system's reason, though the run starts with SIGXFSZ at its default
    // action, which would end it: the old file is whole, nothing is left
    // beside it, and a batch goes on with the next image.
    void fileSizeLimit_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("new file") << "-o";
        QTest::newRow("--force over a file") << "-o --force";
        QTest::newRow("--out-dir, then a smaller image") << "--out-dir";
    }

    void fileSizeLimit() {
        QFETCH(QString, mode);
        const bool replacing = mode == "-o --force";
        const bool batch = mode == "--out-dir";
        // A folder of its own lets the test list everything the run left behind. The inputs are
        // written to the shared folder so that they do not turn up in that list.
        QTemporaryDir folder;
        // The sizes are chosen around the limit of 1024 bytes set below: this image becomes 4096 +
        // 25 = 4121 bytes and cannot be written, while small.bin in the batch becomes 55 and can.
        const QString input = writeFile("limit-in.bin", padded(intpiaImage(), 4096));
        const QString output = folder.filePath(batch ? "limit-in.bin" : "out.bin");
        if (replacing)
            QVERIFY(romfix::testing::writeFile(output, "the old file"));
        const QStringList arguments =
            batch ? QStringList{input, writeFile("small.bin", intpiaImage()), "--out-dir", folder.path()}
                  : QStringList{input, "-o", output, "--force"};
        const CliRun result = runCli(arguments, [](QProcess& process) {
            process.setChildProcessModifier([] {
                // An ignored signal stays ignored across exec, so a test run started with SIGXFSZ
                // ignored would pass that on to the program and the test would prove nothing.
                // Setting the default action makes sure the program has to deal with the signal
                // itself.
                std::signal(SIGXFSZ, SIG_DFL);
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                // Only the soft limit is lowered; the hard limit keeps the value that getrlimit()
                // returned. The limit applies to regular files, so the report, which goes through
                // pipes, is not cut short.
                limit.rlim_cur = 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, "romfix-cli: " + QFile::encodeName(output) + ": cannot write: File too large\n");
        // Hidden files are listed too, so that a partly written temporary file beside the output
        // would fail the comparison. The failed image must leave no trace, which leaves small.bin
        // in the batch, the old file with --force, and nothing for a new file.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, batch ? QStringList{"small.bin"} : replacing ? QStringList{"out.bin"} : QStringList{});
        if (replacing)
            QCOMPARE(readFile(output), QByteArray("the old file"));
        if (batch) {
            QCOMPARE(readFile(folder.filePath("small.bin")), patchedByTheEngine(intpiaImage()));
            // The failed image still counts as patched, because patching worked and only the write
            // did not; that is why 2 patched and 1 not written add up to more than two images.
            QVERIFY2(result.out.endsWith("2 images: 2 patched; 1 not written\n"), result.out.constData());
        }
    }

    // Two runs started together for the same new output: exactly one writes
    // it, whole; the other says so and exits 1.
    void neverReplaceRace() {
        const QByteArray other = cartridge(hex("BD F1 8B 86 9F C6 00 B7 D0 02 CC 41 00"));
        // inputs, images and the runs below share their indexes. The two patched images differ, so
        // the contents of the output show which run wrote it.
        const QStringList inputs{writeFile("race-a.bin", intpiaImage()), writeFile("race-b.bin", other)};
        const QList<QByteArray> images{patchedByTheEngine(intpiaImage()), patchedByTheEngine(other)};
        // Which run comes first depends on the scheduler. Repeating the start with a new output
        // name each time gives the two runs more chances to meet between the check for the file
        // and its creation.
        for (int round = 0; round < 20; ++round) {
            const QString output = m_dir.filePath(QStringLiteral("race-out%1.bin").arg(round));
            QProcess runs[2];
            // Both runs are started before either is waited for. With runCli() the first would
            // have ended before the second began, and there would be no race.
            for (int n = 0; n < 2; ++n)
                runs[n].start(QStringLiteral(ROMFIX_CLI_PATH), {inputs[n], "-o", output});
            const CliRun results[2] = {finished(runs[0]), finished(runs[1])};
            // A sum of 1 means one run ended with 0 and the other with 1. Two successes would give
            // 0, which is the case of one image silently replacing the other, and two refusals
            // would give 2.
            QCOMPARE(results[0].exitCode + results[1].exitCode, 1);
            const int winner = results[0].exitCode == 0 ? 0 : 1;
            QVERIFY(results[1 - winner].err.endsWith("race-out" + QByteArray::number(round) +
                                                     ".bin: already exists; not replaced (use --force)\n"));
            // The file must equal the winner's image as a whole, so a mix of both or a file cut
            // short fails as well.
            QCOMPARE(readFile(output), images[winner]);
        }
    }

    // Names are bytes: one that is not UTF-8 is read, written and shown escaped.
    void nonUtf8Names() {
        namespace fs = std::filesystem;
        const fs::path folder = QFile::encodeName(m_dir.filePath("bytes")).toStdString();
        fs::create_directory(folder);
        // Qt cannot name these files to remove them with the test's folder.
        const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removal(
            &folder, [](const fs::path* path) {
                // The deleter runs while the test returns, where an exception must not escape, so
                // the overload that reports through an error code is used. The pointer owns no
                // memory: it refers to the local `folder` and serves only to remove the tree on
                // every way out.
                std::error_code ignored;
                fs::remove_all(*path, ignored);
            });
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the program starts.
        std::ofstream(folder / "lat\xE9.bin", std::ios::binary) << raw(intpiaImage());
        QProcess process;
        process.setWorkingDirectory(QFile::decodeName(folder.c_str()));
        // The names are made by printf inside the shell, because a QString argument cannot carry a
        // lone $E9 byte unchanged. \351 is octal for 3 * 64 + 5 * 8 + 1 = 233 = $E9.
        process.start("/bin/sh",
                      {"-c", R"sh(exec "$0" "$(printf 'lat\351.bin')" -o "$(printf 'out\351.bin')")sh",
                       ROMFIX_CLI_PATH});
        const CliRun result = finished(process);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith("File:               lat\\xE9.bin\n"));
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        // The comparison is with the complete contents of the folder, so it checks the exact bytes
        // of the output name and also that no other file was left there.
        QCOMPARE(names, (std::set<std::string>{"lat\xE9.bin", "out\xE9.bin"}));
        QCOMPARE(readRaw(folder / "out\xE9.bin"), raw(patchedByTheEngine(intpiaImage())));
    }

    // Control bytes in file names are escaped on both streams.
    void fileNamesEscapeControlBytes() {
        const QString name = QStringLiteral("esc\x1b[2J\x07.bin");
        // This is how the name has to appear: ESC and BEL as \x1B and \x07 with upper-case digits,
        // the other characters unchanged. The folder in front is expected as it is.
        const QByteArray shown = QFile::encodeName(m_dir.path()) + "/esc\\x1B[2J\\x07.bin";
        const CliRun missing = runCli({m_dir.filePath(name)});
        QCOMPARE(missing.exitCode, 2);
        QCOMPARE(missing.err, "romfix-cli: " + shown + ": File not found!\n");

        const QString input = writeFile(name, intpiaImage());
        // Input and output are the same file. Its contents differ from the patched image, so it is
        // not "up to date" but an existing file that is kept, and the escaped name appears on both
        // streams in one run.
        const CliRun taken = runCli({input, "-o", input});
        QCOMPARE(taken.exitCode, 1);
        QVERIFY(taken.out.startsWith("File:               " + shown + '\n'));
        QCOMPARE(taken.err, "romfix-cli: " + shown + ": already exists; not replaced (use --force)\n");
    }

    // Characters that move or reorder text are escaped like control bytes,
    // in the single report and in a batch line.
    void fileNamesEscapeReordering_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("shown");
        // The escape is expected byte by byte in UTF-8 and not as a code point: U+2028 is encoded
        // as E2 80 A8 and so shows as \xE2\x80\xA8.
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b.bin") << "a\\xE2\\x80\\xA8b.bin"_ba;
        QTest::newRow("paragraph separator")
            << QString::fromUtf8("a\u2029b.bin") << "a\\xE2\\x80\\xA9b.bin"_ba;
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("x\u202Egpj.bin") << "x\\xE2\\x80\\xAEgpj.bin"_ba;
        QTest::newRow("left-to-right embedding")
            << QString::fromUtf8("x\u202Ay.bin") << "x\\xE2\\x80\\xAAy.bin"_ba;
        QTest::newRow("first isolate") << QString::fromUtf8("x\u2066y.bin") << "x\\xE2\\x81\\xA6y.bin"_ba;
        QTest::newRow("pop isolate") << QString::fromUtf8("x\u2069y.bin") << "x\\xE2\\x81\\xA9y.bin"_ba;
        // The ellipsis U+2026 is E2 80 A6 in UTF-8 and shares its first two bytes with the
        // separators above. It must come through unchanged, so looking at the leading bytes alone
        // is not enough to decide what to escape.
        QTest::newRow("other text kept") << QString::fromUtf8("sp\u00e9l \u2026.bin")
                                         << QString::fromUtf8("sp\u00e9l \u2026.bin").toUtf8();
    }

    void fileNamesEscapeReordering() {
        QFETCH(QString, name);
        QFETCH(QByteArray, shown);
        QTemporaryDir folder;
        const QString input = folder.filePath(name);
        QVERIFY(romfix::testing::writeFile(input, intpiaImage()));
        const QByteArray path = QFile::encodeName(folder.path()) + '/' + shown;
        const CliRun single = runCli({input});
        QCOMPARE(single.exitCode, 0);
        QVERIFY2(single.out.startsWith("File:               " + path + '\n'), single.out.constData());
        // Given the folder, the program finds the name itself and prints it in the line for that
        // image, after the size. The escaping must not depend on which way the name came in.
        const CliRun batch = runCli({folder.path()});
        QCOMPARE(batch.exitCode, 0);
        QVERIFY2(batch.out.contains("bytes  " + path + '\n'), batch.out.constData());
    }

    // A name that is not UTF-8 keeps "file" as the decoder gives it and adds
    // its bytes, so that two such names never read the same; a UTF-8 name
    // has no "file_bytes".
    void jsonNameBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("hasBytes");
        QTest::newRow("Latin-1 byte") << "lat\xE9.bin"_ba << true;
        // This name and the next decode to the same text, since an invalid byte turns into the
        // replacement character U+FFFD. Their bytes ff and fe in "file_bytes" are what tells them
        // apart.
        QTest::newRow("stray 0xFF") << "a\xFF.bin"_ba << true;
        QTest::newRow("stray 0xFE") << "a\xFE.bin"_ba << true;
        QTest::newRow("overlong") << "a\xC0\xAF.bin"_ba << true;
        QTest::newRow("UTF-8") << "caf\xC3\xA9.bin"_ba << false;
        QTest::newRow("ASCII") << "plain.bin"_ba << false;
    }

    void jsonNameBytes() {
        namespace fs = std::filesystem;
        QFETCH(QByteArray, name);
        QFETCH(bool, hasBytes);
        QTemporaryDir folder;
        // Qt cannot name such files to remove them with the folder.
        const fs::path file = fs::path(QFile::encodeName(folder.path()).toStdString()) / name.toStdString();
        // The guard is declared after `folder` and therefore runs first, so the temporary folder
        // is already empty when its own destructor removes it.
        const auto removal = qScopeGuard([&file] { fs::remove(file); });
        std::ofstream(file, std::ios::binary) << raw(intpiaImage());
        // The name as the bytes it is: given through printf, and found by
        // the folder walk.
        QString octal;
        // Each byte becomes a three-digit octal escape, for example \056 for the dot and \351 for
        // $E9. The cast keeps bytes above $7F from being negative, and the fixed width keeps a
        // digit that follows from being read as part of the escape. No character of the name then
        // has a special meaning for printf or the shell.
        for (const char byte : name)
            octal += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QChar('0'));
        QProcess single;
        single.setWorkingDirectory(folder.path());
        single.start("/bin/sh", {"-c", "exec \"$0\" --json \"$(printf '" + octal + "')\"", ROMFIX_CLI_PATH});
        const CliRun inFolder = runCli({"--json", folder.path()});
        const QByteArray folderName = QFile::encodeName(folder.path()) + '/' + name;
        // The same file is named in two ways: relative to the working directory, and by the folder
        // walk with the folder in front. "file" and "file_bytes" have to reflect the path as it
        // was used, so the expected value differs between the two.
        for (const auto& [result, path] :
             {std::pair{finished(single), name}, std::pair{inFolder, folderName}}) {
            QCOMPARE(result.exitCode, 0);
            const QJsonObject object = QJsonDocument::fromJson(result.out).object();
            // QString::fromUtf8() is the decoder meant here, with U+FFFD for invalid bytes. The
            // hex form below covers the whole path and not just the part that could not be
            // decoded.
            QCOMPARE(object.value("file").toString(), QString::fromUtf8(path));
            QCOMPARE(object.contains("file_bytes"), hasBytes);
            if (hasBytes)
                QCOMPARE(object.value("file_bytes").toString().toLatin1(), path.toHex());
        }
    }

    // A report that cannot be written is a failure.
    void fullStandardOutput_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("lines") << QStringList{};
        QTest::newRow("json") << QStringList{"--json"};
    }

    void fullStandardOutput() {
        QFETCH(QStringList, options);
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full on this system");
        const QString input = writeFile("full-in.bin", intpiaImage());
        // Standard output carries the report this time and not the image. Patching succeeded and
        // no output file was asked for, so the status of 1 comes from the lost report alone.
        const CliRun result = runCli(options + QStringList{input},
                                     [](QProcess& process) { process.setStandardOutputFile("/dev/full"); });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QByteArray("romfix-cli: cannot write the report: No space left on device\n"));
    }
};

QTEST_GUILESS_MAIN(RomfixCliTest)
#include "cli_test.moc"
