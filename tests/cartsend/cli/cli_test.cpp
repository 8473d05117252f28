// cartsend-cli end to end: the program is run against the virtual cartridge
// on a pseudo-terminal and judged by its exit status, its output and what
// reached the line.

#include "tests/support/cartsend_fixtures.h"
#include "tests/support/virtual_cartridge.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>

using namespace cartsend::testing;
using namespace std::chrono_literals;

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run runCli(const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStringLiteral(CARTSEND_CLI));
    process.setArguments(arguments);
    process.start();
    Run run;
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString writeFile(const char* name, const QByteArray& content) {
        return cartsend::testing::writeFile(m_dir, name, content);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void sends32KiBByteExact() {
        QByteArray content(32 * 1024, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
        VirtualCartridge cartridge;
        cartridge.start();
        const Run run = runCli({"--port", QString::fromStdString(cartridge.devicePath()),
                                writeFile("game.bin", content)});

        QCOMPARE(run.status, 0);
        QVERIFY(cartridge.waitForEnd(10s));
        QCOMPARE(bytes(cartridge.payload()), content);
        QCOMPARE(cartridge.line().back(), std::uint8_t{0x79});
        QVERIFY(!cartridge.sentBeforeEcho());
        QVERIFY2(run.out.contains("sent 32768 bytes"), run.out.constData());
        // Not a terminal: plain progress lines, no redrawing.
        QVERIFY(!run.err.contains('\r'));
        QVERIFY2(run.err.contains("100%  32768/32768 bytes"), run.err.constData());
    }

    void echoMismatchesAreListed() {
        VirtualCartridge cartridge(CartridgeFaults{{1, 3}, {}, {}, false});
        cartridge.start();
        const Run run = runCli({"--port", QString::fromStdString(cartridge.devicePath()),
                                writeFile("mismatch.bin", QByteArray::fromHex("10 20 30 40 50"))});

        QCOMPARE(run.status, 4);
        QVERIFY(cartridge.waitForEnd(10s));
        QVERIFY2(run.out.contains("2 echo mismatches"), run.out.constData());
        QVERIFY(run.out.contains("offset 1 (0x0001): sent 0x20, received 0xDF"));
        QVERIFY(run.out.contains("offset 3 (0x0003): sent 0x40, received 0xBF"));
    }

    void failuresExitWithOne_data() {
        QTest::addColumn<QString>("device");   // "cartridge" for the virtual one
        QTest::addColumn<QString>("file");     // "file" for an existing one
        QTest::addColumn<QByteArray>("message");
        // clang-format off
        QTest::newRow("missing file")   << "cartridge" << "missing.bin" << QByteArray("missing.bin: File not found");
        QTest::newRow("missing device") << "/dev/cartsend-no-such-device" << "file"
                                        << QByteArray("/dev/cartsend-no-such-device: No such file or directory");
        QTest::newRow("silent cartridge") << "cartridge" << "file" << QByteArray(": Timeout");
        // clang-format on
    }

    void failuresExitWithOne() {
        QFETCH(QString, device);
        QFETCH(QString, file);
        QFETCH(QByteArray, message);
        VirtualCartridge cartridge(CartridgeFaults{{}, 1, {}, false});
        cartridge.start();
        if (device == "cartridge")
            device = QString::fromStdString(cartridge.devicePath());
        file = file == "file" ? writeFile("payload.bin", "abc") : m_dir.filePath(file);
        const Run run = runCli({"--port", device, "--timeout", "200", file});

        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(!cartridge.ended());
    }

    void badUsageExitsWithTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        // clang-format off
        QTest::newRow("nothing")           << QStringList{};
        QTest::newRow("no device")         << QStringList{"game.bin"};
        QTest::newRow("no file")           << QStringList{"--port", "/dev/ttyUSB0"};
        QTest::newRow("two files")         << QStringList{"--port", "/dev/ttyUSB0", "a.bin", "b.bin"};
        QTest::newRow("timeout not a number") << QStringList{"--port", "/dev/ttyUSB0", "--timeout", "soon", "a.bin"};
        QTest::newRow("timeout zero")      << QStringList{"--port", "/dev/ttyUSB0", "--timeout", "0", "a.bin"};
        QTest::newRow("unknown option")    << QStringList{"--baud", "9600", "a.bin"};
        QTest::newRow("list with a file")  << QStringList{"--list", "a.bin"};
        // clang-format on
    }

    void badUsageExitsWithTwo() {
        QFETCH(QStringList, arguments);
        const Run run = runCli(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY(run.err.contains("cartsend-cli: "));
        QVERIFY(run.out.isEmpty());
    }

    // One existing device path a line, each ended by a newline, nothing else;
    // no devices is an empty list and still a clean exit.
    void listPrintsDevicePaths() {
        const Run run = runCli({"--list"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        if (run.out.isEmpty())
            QSKIP("No serial devices on this machine: only checked the exit status and the empty output.");

        QVERIFY2(run.out.endsWith('\n'), run.out.constData());
        QList<QByteArray> lines = run.out.chopped(1).split('\n');
        for (const QByteArray& line : lines) {
            QVERIFY2(line.startsWith("/dev/"), line.constData());
            QVERIFY2(QFileInfo::exists(QString::fromLocal8Bit(line)), line.constData());
        }
        const qsizetype listed = lines.size();
        std::sort(lines.begin(), lines.end());
        QCOMPARE(std::unique(lines.begin(), lines.end()) - lines.begin(), listed);
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
