// romfix-cli's console runs: --run, --press, --run-log, --system-rom and
// ROMFIX_SYSTEM_ROM, on the hand-assembled stand-in system ROM.

#include "tests/support/cli_run.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/romfix_fixtures.h"
#include "tests/support/stand_in_system_rom.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace romfix::testing;

namespace {

// Runs the command-line program once with its own environment. A ROMFIX_SYSTEM_ROM inherited from
// the machine running the tests is dropped first, so a run sees that variable only when
// romVariable is given. An empty romVariable means unset, not set to an empty string, which is how
// noSystemRom gets a run with no ROM at all.
CliRun runCli(const QStringList& arguments, const QString& romVariable = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("ROMFIX_SYSTEM_ROM");
    if (!romVariable.isEmpty())
        environment.insert("ROMFIX_SYSTEM_ROM", romVariable);
    process.setProcessEnvironment(environment);
    // ROMFIX_CLI_PATH has to expand to a string literal at compile time, because QStringLiteral
    // accepts nothing else.
    process.start(QStringLiteral(ROMFIX_CLI_PATH), arguments);
    return finished(process);
}

// Three sites: JSR $F14C and the DDRB store run; the JSR $F18B behind the
// loop is data the walk never reaches either.
QByteArray runImage() {
    return cartridge(
        hex("BD F1 4C"     // 000E  JSR $F14C
            "86 9F"        // 0011  LDA #$9F
            "B7 D0 02"     // 0013  STA $D002
            "BD F1 92"     // 0016  JSR $F192
            "7C C8 80"     // 0019  INC $C880
            "20 F8"        // 001C  BRA $0016
            "BD F1 8B"));  // 001E  data
}

// Output that does not parse as a JSON object gives an empty object rather than an error. The
// lookups that follow then yield undefined values, so the fault shows up as a failed comparison in
// the calling test.
QJsonObject jsonOf(const QByteArray& out) {
    return QJsonDocument::fromJson(out).object();
}

// Collects the "executed" value of each site in report order. The elements stay QJsonValue instead
// of bool so that a site lacking the key (undefined) does not compare equal to one that reports
// false.
QList<QJsonValue> executedOf(const QJsonObject& report) {
    QList<QJsonValue> executed;
    for (const QJsonValue& site : report.value("sites").toArray())
        executed << site.toObject().value("executed");
    return executed;
}

}  // namespace

// Qt Test calls the private slots in the order they are declared, with initTestCase first, and
// feeds each row of an X_data slot to the test X. The tests share one temporary folder, so each
// uses file names of its own; reusing a name would replace another test's input.
class CliRunTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_rom;

    // Writes into the shared folder and returns the path, ready to be used as an argument. The
    // call inside needs its full qualification, since this member hides the namespace function of
    // the same name.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        return romfix::testing::writeFile(m_dir, name, bytes);
    }

private slots:
    // A failure here makes Qt Test skip the remaining tests, so they may take the folder and the
    // ROM file for granted.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_rom = writeFile("rom/system.bin", standInSystemRom8k());
    }

    // The run's instruction starts act as a trace: sites, coverage, summary.
    void runConfirmsSites() {
        const QString input = writeFile("run.bin", runImage());
        const CliRun result = runCli({"--json", "--system-rom", m_rom, "--run", "1", input});
        QCOMPARE(result.exitCode, 0);
        const QJsonObject report = jsonOf(result.out);
        // The JSR $F14C and the $D002 store run before the loop. The JSR $F18B at $001E sits
        // behind a BRA that always jumps back to $0016, so its site must be reported as false.
        QCOMPARE(executedOf(report), (QList<QJsonValue>{true, true, false}));
        QCOMPARE(report.value("code_coverage"), QJsonValue(0.8421));  // 16 of the 19 bytes
        const QJsonObject run = report.value("run").toObject();
        QCOMPARE(run.value("seconds"), QJsonValue(1));
        QCOMPARE(run.value("ended"), QJsonValue("time"));
        QCOMPARE(run.value("system_rom"), QJsonValue("8 KiB"));
        // Two seconds give 100 frames in the compare test, so one second is about 50. The margin
        // of one either way allows for where the run starts and stops within a frame.
        QVERIFY(run.value("frames").toInt() >= 49 && run.value("frames").toInt() <= 51);
        QVERIFY(run.value("cycles").toInteger() >= 1500000);
        QVERIFY(run.value("instructions").toInteger() > 1000);

        // The ROM comes through the environment variable here, while the run above used
        // --system-rom; both routes must lead to the same count of confirmed sites.
        const CliRun changes = runCli({"--changes", "--run", "1", input}, m_rom);
        QCOMPARE(changes.exitCode, 0);
        QVERIFY2(changes.out.contains("\nthe run confirms 2 of 3 sites\n"), changes.out.constData());
        QVERIFY(changes.out.contains("\nRun: 1 s of console time, "));
        QVERIFY(changes.out.contains(" ended by time\n"));

        const CliRun listing = runCli({"--disassemble", "--run", "1", input}, m_rom);
        QCOMPARE(listing.exitCode, 0);
        QVERIFY(listing.out.endsWith("; the run confirms 2 of 3 sites\n"));
    }

    // The only site is the JSR $F18B at $001B. While $C80F holds $FF, the BEQ at $0019 goes back
    // to $000E and the site is never reached. Any other value falls through to it, so "executed"
    // turns from false to true with --press alone.
    void idleAndPressedRunsDiffer() {
        // The game keeps the buttons the frame wait read: a run with --press
        // sees them go down, an idle one never.
        const QString input = writeFile("buttons.bin", cartridge(hex("BD F1 92"   // 000E  JSR $F192
                                                                     "BD F1 BA"   // 0011  JSR $F1BA
                                                                     "B6 C8 0F"   // 0014  LDA $C80F
                                                                     "81 FF"      // 0017  CMPA #$FF
                                                                     "27 F3"      // 0019  BEQ $000E
                                                                     "BD F1 8B"   // 001B  JSR $F18B
                                                                     "20 EE")));  // 001E  BRA $000E
        const CliRun idle = runCli({"--json", "--run", "2", input}, m_rom);
        QCOMPARE(executedOf(jsonOf(idle.out)), (QList<QJsonValue>{false}));
        const CliRun pressed = runCli({"--json", "--run", "2", "--press", input}, m_rom);
        QCOMPARE(pressed.exitCode, 0);
        QCOMPARE(executedOf(jsonOf(pressed.out)), (QList<QJsonValue>{true}));
    }

    void undefinedOpcodeEndsTheRun() {
        const QString input = writeFile("undefined.bin", cartridge(hex("BD F1 4C"  // 000E  JSR $F14C
                                                                       "01")));    // 0011  undefined
        // Five seconds are asked for, but the opcode at $0011 ends the run right after the first
        // call returns. Stopping early is reported as a warning and the exit code stays 0.
        const CliRun result = runCli({"--run", "5", input}, m_rom);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("ended by undefined opcode at $0011\n"), result.out.constData());
        QVERIFY(result.out.endsWith(
            "Warning: the run stopped at an undefined opcode at $0011; the sites it did not "
            "reach may still be code.\n"));
        const CliRun json = runCli({"--json", "--run", "5", input}, m_rom);
        QCOMPARE(jsonOf(json.out).value("run").toObject().value("ended"),
                 QJsonValue("undefined opcode at $0011"));
    }

    // The log reads back through --trace to the same report.
    void runLogReadsBackAsATrace() {
        const QString input = writeFile("logged.bin", runImage());
        const QString log = m_dir.filePath("run.log");
        const CliRun run = runCli({"--json", "--run", "1", "--run-log", log, input}, m_rom);
        QCOMPARE(run.exitCode, 0);
        const QByteArray text = readFile(log);
        // The log starts at the reset address in the system ROM, not at the cartridge's first
        // instruction at $000E, so ROM code is part of the trace too.
        QVERIFY(text.startsWith("F000: LDS #$CBEA\n"));
        QVERIFY(text.contains("\n000E: JSR $F14C\n"));
        // The frame wait at $F192 loops between $F194 and $F197. Its instructions are written once
        // and the repeats are folded into a "(loops for" line.
        QVERIFY(text.contains("\nF192: LDA #$20\nF194: BITA $D00D\nF197: BEQ $F194\n(loops for "));
        QVERIFY(text.contains("\nC") == false);  // nothing runs from RAM here
        QVERIFY(text.count('\n') < 20000);       // loops folded: 50 frames of waiting

        // Neither --system-rom nor the variable is given: reading a trace back needs no ROM, as
        // nothing is run.
        const CliRun traced = runCli({"--json", "--trace", log, input});
        QCOMPARE(traced.exitCode, 0);
        QCOMPARE(executedOf(jsonOf(traced.out)), executedOf(jsonOf(run.out)));
        QCOMPARE(jsonOf(traced.out).value("code_coverage"), jsonOf(run.out).value("code_coverage"));
    }

    void systemRomFromTheEnvironment() {
        const QString input = writeFile("env.bin", runImage());
        const CliRun result =
            runCli({"--json", "--run", "1", input}, writeFile("rom/half.bin", standInSystemRom4k()));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(jsonOf(result.out).value("run").toObject().value("system_rom"), QJsonValue("4 KiB"));
        // Reuses rom/half.bin written by the call above, so this run has to come second.
        const CliRun text = runCli({"--run", "1", input}, m_dir.filePath("rom/half.bin"));
        QVERIFY(text.out.contains(
            "System ROM: 4 KiB at $F000-$FFFF; $E000-$EFFF hold RTS, so a call there returns\n"));
    }

    void badSystemRoms_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // The reset vector is the last two bytes of the file, high byte first, at $FFFE once
        // mapped. Offsets $1FFE and $1FFF of the 8 KiB file therefore make it $1000.
        QByteArray outside = standInSystemRom8k();
        outside[0x1FFE] = 0x10;
        outside[0x1FFF] = 0x00;
        // Only the high byte changes, giving $E100. That address would lie inside an 8 KiB ROM,
        // which starts at $E000, but it is below the $F000 where a 4 KiB one starts, so the limit
        // depends on the file's size.
        QByteArray halfOutside = standInSystemRom4k();
        halfOutside[0x0FFE] = static_cast<char>(0xE1);
        QTest::newRow("100 bytes")
            << QByteArray(100, '\0')
            << "not a system ROM: it holds 100 bytes, not 8192 (8 KiB) or 4096 (4 KiB)";
        QTest::newRow("empty") << QByteArray() << "not a system ROM: it holds 0 bytes";
        QTest::newRow("reset into the cartridge")
            << outside << "not a system ROM: its reset vector $1000 points below $E000, outside the file";
        QTest::newRow("4 KiB, reset below it")
            << halfOutside << "not a system ROM: its reset vector $E100 points below $F000, outside the file";
    }

    // A bad ROM is refused with exit code 2 before anything reaches standard output; the reason
    // goes to standard error. The image itself is a good one, so the ROM alone causes the failure.
    void badSystemRoms() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        const QString rom = writeFile("rom/bad.bin", file);
        const CliRun result = runCli({"--run", "1", "--system-rom", rom, writeFile("any.bin", runImage())});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    }

    void noSystemRom() {
        const CliRun result = runCli({"--run", "1", writeFile("norom.bin", runImage())});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.err.contains(
            "no system ROM: give --system-rom FILE (the console's 8 KiB or 4 KiB system ROM, "
            "as emulators use it)"));
        // Takes norom.bin as the call above left it. A path that names no file gets a message of
        // its own, different from the one for giving no ROM.
        const CliRun missing =
            runCli({"--run", "1", "--system-rom", m_dir.filePath("none.bin"), m_dir.filePath("norom.bin")});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.err.contains("none.bin: no such system ROM file"));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no seconds") << QStringList{"--run", "0"} << "--run takes a number of seconds";
        QTest::newRow("too long") << QStringList{"--run", "601"} << "--run takes a number of seconds";
        QTest::newRow("not a number") << QStringList{"--run", "ten"} << "--run takes a number of seconds";
        QTest::newRow("press alone") << QStringList{"--press"} << "--press needs --run";
        QTest::newRow("log alone") << QStringList{"--run-log", "x.log"} << "--run-log needs --run";
    }

    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The image is appended after the row's options, and a working ROM is supplied, so neither
        // a missing file nor a missing ROM can be the cause of exit code 2.
        const CliRun result = runCli(arguments << writeFile("usage.bin", runImage()), m_rom);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    }

    // --compare: the patched image reaches the game a frame later, through
    // its appended routine's frame wait, and then runs as the original.
    void compareRunsLikeTheOriginal() {
        const QString input = writeFile("like.bin", cartridge(hex("BD F1 4C"   // 000E  JSR $F14C
                                                                  "BD F1 92"   // 0011  JSR $F192
                                                                  "7C C8 80"   // 0014  INC $C880
                                                                  "20 F8")));  // 0017  BRA $0011
        // The DDRB site is absent here, so the patch concerns the JSR $F14C. Two seconds are
        // compared, which makes the 100 frames expected below.
        const CliRun result = runCli({"--compare", "2", input}, m_rom);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.endsWith("\nRuns like the original for 100 frames.\n"), result.out.constData());
        const CliRun json = runCli({"--json", "--compare", "2", "--press", input}, m_rom);
        QCOMPARE(json.exitCode, 0);
        const QJsonObject compare = jsonOf(json.out).value("compare").toObject();
        QCOMPARE(compare.value("same"), QJsonValue(true));
        QCOMPARE(compare.value("frames"), QJsonValue(100));
        // The key must be present and hold null. A missing key would read as undefined, which does
        // not equal null.
        QCOMPARE(compare.value("frame"), QJsonValue(QJsonValue::Null));
    }

    // Built to differ: the game reads back the DDRB value the patch changes.
    void compareFindsTheFirstDifference_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("verdict");
        QTest::addColumn<QJsonObject>("facts");
        // The original reads back $9F, so the BEQ at $0018 is taken to $001B. The patched image
        // reads $DF, falls through and runs the NOP at $001A. The two part at that instruction,
        // before the first frame wait.
        QTest::newRow("another branch")
            << hex("86 9F"     // 000E  LDA #$9F
                   "B7 D0 02"  // 0010  STA $D002     patched to LDA #$DF
                   "F6 D0 02"  // 0013  LDB $D002
                   "C1 9F"     // 0016  CMPB #$9F
                   "27 01"     // 0018  BEQ $001B
                   "12"        // 001A  NOP
                   "BD F1 92"  // 001B  JSR $F192
                   "20 FB")    // 001E  BRA $001B
            << QByteArray(
                   "Differs from the original at frame 1: the original runs $001B, the patched image $001A.")
            << QJsonObject{{"frame", 1}, {"original", "$001B"}, {"patched", "$001A"}};
        // Both images run the same instructions here, so only memory can tell them apart: the
        // value read back from $D002 is stored at $C880, as $9F in one and $DF in the other.
        QTest::newRow("another byte in RAM")
            << hex("86 9F"     // 000E  LDA #$9F
                   "B7 D0 02"  // 0010  STA $D002
                   "B6 D0 02"  // 0013  LDA $D002
                   "B7 C8 80"  // 0016  STA $C880
                   "BD F1 92"  // 0019  JSR $F192
                   "20 FB")    // 001C  BRA $0019
            << QByteArray(
                   "Differs from the original at frame 1: RAM $C880 holds $9F in the original, $DF in the "
                   "patched image.")
            << QJsonObject{
                   {"frame", 1},
                   {"ram", QJsonObject{{"address", "$C880"}, {"original", "$9F"}, {"patched", "$DF"}}}};
    }

    void compareFindsTheFirstDifference() {
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, verdict);
        QFETCH(QJsonObject, facts);
        const QString input = writeFile("differ.bin", cartridge(code));
        const CliRun result = runCli({"--compare", "1", input}, m_rom);
        // Exit code 6 means that the comparison ran and found a difference, as opposed to 2 for
        // bad usage and 3 for nothing to compare.
        QCOMPARE(result.exitCode, 6);
        QVERIFY2(result.out.endsWith("\n" + verdict + "\n"), result.out.constData());
        const CliRun json = runCli({"--json", "--compare", "1", input}, m_rom);
        QCOMPARE(json.exitCode, 6);
        const QJsonObject compare = jsonOf(json.out).value("compare").toObject();
        QCOMPARE(compare.value("same"), QJsonValue(false));
        // Counts the frames that matched. A difference in frame 1 leaves none, hence 0.
        QCOMPARE(compare.value("frames"), QJsonValue(0));
        for (auto it = facts.begin(); it != facts.end(); ++it)
            QCOMPARE(compare.value(it.key()), it.value());
    }

    void compareNeedsAnImageThatNeedsAPatch() {
        // A bare loop around the frame wait, $000E to $0011 and back, with no site to patch.
        const QString input = writeFile("unpatched.bin", cartridge(hex("BD F1 92 20 FB")));
        const CliRun result = runCli({"--compare", "1", input}, m_rom);
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.contains(
                     "unpatched.bin: nothing to compare: the image is not patched (it needs no patch)"),
                 result.err.constData());
        // A folder counts as a batch even though --compare would accept a single file from it, and
        // it is refused as a usage error.
        const CliRun batch = runCli({"--compare", "1", m_dir.path()}, m_rom);
        QCOMPARE(batch.exitCode, 2);
        QVERIFY(batch.err.contains("--compare takes one image file."));
    }

    // A batch runs every image, each on its own, and reports them in order.
    void batchRunsEveryImage() {
        const QString folder = m_dir.filePath("batch");
        writeFile("batch/a.bin", runImage());
        writeFile("batch/b.bin", cartridge(hex("BD F1 4C 01")));
        writeFile("batch/c.bin", runImage());
        writeFile("batch/d.bin", QByteArray("not an image"));
        const CliRun result = runCli({"--json", "--run", "1", folder}, m_rom);
        // One refused file sets the exit code of the whole batch, yet the other three images are
        // still run and reported.
        QCOMPARE(result.exitCode, 2);  // d.bin refused
        // With --json a batch prints one object per line. Trimming removes the final newline,
        // which would otherwise split off an empty fifth entry. The size check must come before
        // takeLast, which needs a list that is not empty.
        QList<QByteArray> lines = result.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(!jsonOf(lines.takeLast()).contains("run"));  // not run: not an image
        QStringList ended;
        for (const QByteArray& line : lines) {
            const QJsonObject report = jsonOf(line);
            ended << report.value("run").toObject().value("ended").toString();
            // The JSR $F14C at $000E is the first site in all three images and runs before b.bin
            // reaches its undefined opcode, so it is confirmed even in the run that stops early.
            QCOMPARE(executedOf(report).first(), QJsonValue(true));
        }
        QCOMPARE(ended, (QStringList{"time", "undefined opcode at $0011", "time"}));
        // In JSON mode the warning goes to standard error with the file's name in front, which
        // keeps standard output to one object per line.
        QVERIFY(result.err.contains("b.bin: the run stopped at an undefined opcode at $0011\n"));
        const CliRun log = runCli({"--run", "1", "--run-log", "x.log", folder}, m_rom);
        QCOMPARE(log.exitCode, 2);
        QVERIFY(log.err.contains("--run-log takes one image file."));
    }
};

// This main creates no QCoreApplication, so no event loop runs during the tests; a child process
// has to be waited for with blocking calls, not through signals.
QTEST_APPLESS_MAIN(CliRunTest)
#include "cli_run_test.moc"
