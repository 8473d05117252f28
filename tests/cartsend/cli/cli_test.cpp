// cartsend-cli end to end: the program is run against the virtual cartridge
// on a pseudo-terminal and judged by its exit status, its output and what
// reached the line.

#include "tests/support/cartsend_fixtures.h"
#include "tests/support/holding_process.h"
#include "tests/support/virtual_cartridge.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace cartsend::testing;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The program run by the tests: a copy in a folder of its own, so that no
// settings file of a window built beside it can name a default device.
QString g_program = QStringLiteral(CARTSEND_CLI);

// What a started cartsend-cli needs kept alive until it has been exec'd.
struct Launch {
    QList<QByteArray> argv;
    QList<QByteArray> environment;  // NAME=value
    std::vector<char*> argvPointers;
    std::vector<char*> environmentPointers;
};

// Sets the process up to run cartsend-cli with the arguments as raw bytes
// (names need not be UTF-8), as another user when user is not 0, with this
// process's environment less $CARTSEND_PORT, plus `extra` (NAME=value).
void prepare(QProcess& process, Launch& launch, const QList<QByteArray>& arguments, uid_t user,
             const QList<QByteArray>& extra = {}) {
    launch.argv = QList<QByteArray>{QFile::encodeName(g_program)} + arguments;
    for (QByteArray& argument : launch.argv)
        launch.argvPointers.push_back(argument.data());
    launch.argvPointers.push_back(nullptr);
    for (char** variable = environ; *variable; ++variable)
        if (!QByteArray(*variable).startsWith("CARTSEND_PORT="))
            launch.environment.append(*variable);
    launch.environment += extra;
    for (QByteArray& variable : launch.environment)
        launch.environmentPointers.push_back(variable.data());
    launch.environmentPointers.push_back(nullptr);
    process.setProgram(g_program);
    // QProcess passes arguments as QStrings; exec the bytes directly.
    process.setChildProcessModifier([&launch, user] {
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(126);
        ::execve(launch.argvPointers[0], launch.argvPointers.data(), launch.environmentPointers.data());
        ::_exit(127);
    });
}

// Runs cartsend-cli to its end: the input on its standard input (a pipe),
// standard output into outFile when one is given.
Run runRaw(const QList<QByteArray>& arguments, const QByteArray& input = {}, uid_t user = 0,
           const QString& outFile = {}, const QList<QByteArray>& environment = {}) {
    QProcess process;
    Launch launch;
    prepare(process, launch, arguments, user, environment);
    if (!outFile.isEmpty())
        process.setStandardOutputFile(outFile);
    process.start();
    process.write(input);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run runCli(const QStringList& arguments, const QByteArray& input = {}, uid_t user = 0) {
    QList<QByteArray> raw;
    for (const QString& argument : arguments)
        raw.append(QFile::encodeName(argument));
    return runRaw(raw, input, user);
}

// Bytes a terminal would act on, other than the line end.
bool hasControlBytes(const QByteArray& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
}

constexpr uid_t kNobody = 65534;

// The lock folder of the senders the tests start, never the system's: set
// by initTestCase, open to every user as the system's is.
QString g_lockFolder;

// The lock file the serial port keeps for the cartridge's line while open.
QString lockFileOf(const VirtualCartridge& cartridge) {
    QString name = QString::fromStdString(cartridge.devicePath()).mid(5);  // below /dev/
    return g_lockFolder + "/LCK.." + name.replace('/', '_');
}

QByteArray busyText(const QString& reason) {
    return QByteArray(std::strerror(EBUSY)) + ": " + QFile::encodeName(reason);
}

QByteArray hostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Sets the file's time that many seconds back.
bool age(const QString& path, int seconds) {
    timespec then{};
    ::clock_gettime(CLOCK_REALTIME, &then);
    then.tv_sec -= seconds;
    const timespec times[2] = {then, then};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A cartsend-cli --watch (or, with watching false, a single send) running
// while the test goes on.
class Watch {
public:
    explicit Watch(const QStringList& arguments, bool watching = true) {
        QList<QByteArray> raw;
        if (watching)
            raw.append("--watch");
        for (const QString& argument : arguments)
            raw.append(QFile::encodeName(argument));
        prepare(m_process, m_launch, raw, 0);
        m_process.start();
        m_process.waitForStarted();
    }
    ~Watch() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QByteArray err() {
        m_err += m_process.readAllStandardError();
        return m_err;
    }

    // Sends the signal and waits for the end: the signal that ended the
    // program, -1 when it exited by itself or did not end.
    int stop(int signal) {
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        const bool ended = m_process.waitForFinished(10'000);
        out = m_process.readAllStandardOutput();
        err();
        if (!ended || m_process.exitStatus() != QProcess::CrashExit)
            return -1;
        return m_process.exitCode();
    }

    // Waits for the program to end by itself: its exit status, -1 when it
    // did not end or was ended by a signal.
    int finish() {
        const bool ended = m_process.waitForFinished(30'000);
        out = m_process.readAllStandardOutput();
        err();
        return ended && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    qint64 pid() const { return m_process.processId(); }

    QByteArray out;

private:
    QProcess m_process;
    Launch m_launch;
    QByteArray m_err;
};

// The data bytes of each transfer the cartridge ended, in order.
QList<QByteArray> transfers(const VirtualCartridge& cartridge) {
    const QByteArray payload = bytes(cartridge.payload());
    QList<QByteArray> each;
    std::size_t start = 0;
    for (std::size_t end : cartridge.ends()) {
        each << payload.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(end - start));
        start = end;
    }
    return each;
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
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("bin")));
        const QString copy = m_dir.filePath("bin/cartsend-cli");
        QVERIFY(QFile::copy(QStringLiteral(CARTSEND_CLI), copy));
        g_program = copy;
        g_lockFolder = m_dir.filePath("locks");
        QVERIFY(QDir().mkpath(g_lockFolder));
        QVERIFY(::chmod(QFile::encodeName(g_lockFolder).constData(), 01777) == 0);
        qputenv("CARTSEND_LOCK_DIR", QFile::encodeName(g_lockFolder));
    }

    void sends32KiBByteExact() {
        QByteArray content(32 * 1024, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
        VirtualCartridge cartridge;
        cartridge.start();
        const Run run = runCli(
            {"--port", QString::fromStdString(cartridge.devicePath()), writeFile("game.bin", content)});

        QCOMPARE(run.status, 0);
        QVERIFY(cartridge.waitForEnd(10s));
        QCOMPARE(bytes(cartridge.payload()), content);
        QCOMPARE(cartridge.line().back(), std::uint8_t{0x79});
        QVERIFY(!cartridge.sentBeforeEcho());
        QVERIFY2(run.out.contains("sent 32768 bytes"), run.out.constData());
        QVERIFY2(run.out.endsWith("\nAll 32768 echoes matched.\n"), run.out.constData());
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
        QVERIFY2(run.out.contains("\nVERIFY ERROR: 2 of 5 bytes came back different.\n"
                                  "The first was byte 1 (sent 0x20, received 0xDF).\n"),
                 run.out.constData());
        QVERIFY(!run.out.contains("matched"));
        QVERIFY(run.out.contains("offset 1 (0x0001): sent 0x20, received 0xDF"));
        QVERIFY(run.out.contains("offset 3 (0x0003): sent 0x40, received 0xBF"));
    }

    void failuresExitWithOne_data() {
        QTest::addColumn<QString>("device");  // "cartridge" for the virtual one
        QTest::addColumn<QString>("file");    // "file", "fifo", "unreadable", "folder" are made here
        QTest::addColumn<bool>("asNobody");   // run as another user than root
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("lineEmpty");
        // clang-format off
        QTest::newRow("missing file")     << "cartridge" << "missing.bin" << false << QByteArray("missing.bin: No such file or directory") << true;
        QTest::newRow("folder")           << "cartridge" << "folder"      << false << QByteArray("folder: Is a directory")                 << true;
        QTest::newRow("FIFO, no writer")  << "cartridge" << "fifo"        << false << QByteArray("fifo: not a regular file")               << true;
        QTest::newRow("stdin, a pipe")    << "cartridge" << "/dev/stdin"  << false << QByteArray("/dev/stdin: not a regular file")         << true;
        QTest::newRow("device")           << "cartridge" << "/dev/zero"   << false << QByteArray("/dev/zero: not a regular file")          << true;
        QTest::newRow("unreadable file")  << "cartridge" << "unreadable"  << true  << QByteArray("unreadable: Permission denied")          << true;
        QTest::newRow("missing device")   << "/dev/cartsend-no-such-device" << "file" << false
                                          << QByteArray("/dev/cartsend-no-such-device: No such file or directory") << true;
        QTest::newRow("silent cartridge") << "cartridge" << "file"        << false << QByteArray(": Timeout")                              << false;
        // clang-format on
    }

    void failuresExitWithOne() {
        QFETCH(QString, device);
        QFETCH(QString, file);
        QFETCH(bool, asNobody);
        QFETCH(QByteArray, message);
        QFETCH(bool, lineEmpty);
        if (asNobody && ::geteuid() != 0)
            QSKIP("needs root to run the sender as another user");
        VirtualCartridge cartridge(CartridgeFaults{{}, 1, {}, false});
        cartridge.start();
        if (device == "cartridge")
            device = QString::fromStdString(cartridge.devicePath());
        if (file == "file") {
            file = writeFile("payload.bin", "abc");
        } else if (file == "fifo") {
            file = m_dir.filePath(file);
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0 || errno == EEXIST);
        } else if (file == "unreadable") {
            file = writeFile("unreadable", "abc");
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        } else if (file == "folder") {
            file = m_dir.filePath(file);
            QVERIFY(QDir().mkpath(file));
        } else if (!file.startsWith('/')) {
            file = m_dir.filePath(file);
        }
        if (asNobody) {
            // The other user may reach the folder and the line, not the file.
            QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(cartridge.devicePath().c_str(), 0666) == 0);
        }
        const Run run =
            runCli({"--port", device, "--timeout", "200", file}, "bytes in the pipe", asNobody ? kNobody : 0);

        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(!cartridge.ended());
        if (lineEmpty)
            QVERIFY(cartridge.line().empty());
    }

    // The file changes while the sender waits for the 100th echo: the
    // cartridge still gets the whole file as read at the start, end byte and
    // all, and the sender warns that it changed, with its own exit status.
    void aFileChangedDuringASendIsSentAsRead_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("cut below the sent") << "cut";
        QTest::newRow("rewritten in place") << "in place";
        QTest::newRow("grown") << "grown";
    }

    void aFileChangedDuringASendIsSentAsRead() {
        QFETCH(QString, change);
        QByteArray content(300, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 3 + 7);
        const QString path = writeFile("changed.bin", content);
        const std::string file = QFile::encodeName(path).toStdString();
        // File times move in steps of a clock tick: an old time makes a
        // rewrite within the same tick show all the same.
        const timespec old[2] = {{946684800, 0}, {946684800, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
        VirtualCartridge cartridge;
        cartridge.setBeforeEcho([&](std::size_t index) {
            if (index != 99)
                return;
            if (change == "cut") {
                std::filesystem::resize_file(file, 60);
            } else if (change == "in place") {
                std::fstream rewrite(file, std::ios::binary | std::ios::in | std::ios::out);
                rewrite.seekp(150);
                rewrite.write(QByteArray(150, 'N').constData(), 150);
            } else {
                std::ofstream(file, std::ios::binary | std::ios::app).write("more", 4);
            }
        });
        cartridge.start();
        const Run run = runCli({"--port", QString::fromStdString(cartridge.devicePath()), path});

        QCOMPARE(run.status, 5);
        QVERIFY(cartridge.waitForEnd(10s));
        QCOMPARE(bytes(cartridge.payload()), content);
        QVERIFY2(run.out.endsWith("\nAll 300 echoes matched.\n"), run.out.constData());
        QVERIFY2(
            run.err.endsWith("changed.bin: The file changed during the transfer; the cartridge holds the "
                             "version read at the start.\n"),
            run.err.constData());
    }

    // More than any cartridge holds is refused before a byte is sent, in
    // the words of the window's box.
    void aFileOver16MiBIsRefused() {
        const QString path = writeFile("huge.bin", "x");
        std::filesystem::resize_file(QFile::encodeName(path).toStdString(), 16 * 1024 * 1024 + 1);
        VirtualCartridge cartridge;
        cartridge.start();
        const Run run = runCli({"--port", QString::fromStdString(cartridge.devicePath()), path});
        QFile::remove(path);

        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.endsWith("huge.bin: File too large: at most 16 MiB can be sent\n"),
                 run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(cartridge.line().empty());
    }

    // A device name with a NUL (only a settings file can hold one) or a
    // line break is refused before the device is opened or locked.
    void deviceNameWithNulOrLineBreakIsRefused_data() {
        QTest::addColumn<QByteArray>("tail");  // behind the cartridge's path
        QTest::addColumn<bool>("fromSettings");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("NUL in the settings")
            << QByteArray("\0x", 2) << true << "\\x00x: The device name contains a NUL byte\n"_ba;
        QTest::newRow("line break in --port")
            << "\nx"_ba << false << "\\x0Ax: The device name contains a line break\n"_ba;
    }

    void deviceNameWithNulOrLineBreakIsRefused() {
        QFETCH(QByteArray, tail);
        QFETCH(bool, fromSettings);
        QFETCH(QByteArray, message);
        VirtualCartridge cartridge;
        cartridge.start();
        const QByteArray device = QByteArray::fromStdString(cartridge.devicePath()) + tail;
        const QString settings = m_dir.filePath("bin/cartsend.ini");
        const auto removeSettings = qScopeGuard([&] { QFile::remove(settings); });
        QList<QByteArray> arguments{QFile::encodeName(writeFile("name.bin", "abc"))};
        if (fromSettings)
            QVERIFY(cartsend::testing::writeFile(settings, "[User]\nComPort=" + device + "\n"));
        else
            arguments = QList<QByteArray>{"--port", device} + arguments;
        const Run run = runRaw(arguments);

        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.endsWith(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(cartridge.line().empty());
        QVERIFY(!QFile::exists(lockFileOf(cartridge)));
    }

    // Names are bytes: they reach the system unchanged, whatever their
    // encoding, and are shown with control bytes escaped.
    void namesAreBytes_data() {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("portName");  // a symbolic link to the line
        QTest::addColumn<QByteArray>("shownPort");
        // clang-format off
        QTest::newRow("Latin-1")       << "lat\xe9.bin"_ba      << "p\xe9rt"_ba       << "p\\xE9rt"_ba;
        QTest::newRow("UTF-8")         << "sp\xc3\xa9l.bin"_ba  << "p\xc3\xa9rt"_ba   << "p\xc3\xa9rt"_ba;
        QTest::newRow("control bytes") << "x\x1b[2J.bin"_ba     << "t\x07ty\x1b]0;"_ba << "t\\x07ty\\x1B]0;"_ba;
        // clang-format on
    }

    void namesAreBytes() {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, portName);
        QFETCH(QByteArray, shownPort);
        VirtualCartridge cartridge;
        cartridge.start();
        const QByteArray folder = QFile::encodeName(m_dir.path()) + '/';
        const QByteArray file = folder + fileName;
        const QByteArray port = folder + portName;
        // Qt cannot name these files to remove them with the folder.
        const auto removeNames = qScopeGuard([&] {
            ::unlink(file.constData());
            ::unlink(port.constData());
        });
        std::ofstream(file.toStdString(), std::ios::binary) << "abc";
        QCOMPARE(::symlink(cartridge.devicePath().c_str(), port.constData()), 0);
        const Run run = runRaw({"--port", port, file});

        QCOMPARE(run.status, 0);
        QVERIFY(cartridge.waitForEnd(10s));
        QCOMPARE(bytes(cartridge.payload()), QByteArray("abc"));
        QVERIFY2(run.out.contains("sent 3 bytes to " + folder + shownPort + " in "), run.out.constData());
        QVERIFY(!hasControlBytes(run.out));

        // Told about a missing file, the name comes back escaped too.
        const Run missing = runRaw({"--port", port, file + ".gone"});
        QCOMPARE(missing.status, 1);
        QVERIFY2(missing.err.contains(": No such file or directory"), missing.err.constData());
        QVERIFY(!hasControlBytes(missing.err));
    }

    // A report that cannot be written is a failure, whatever it reports.
    void fullStandardOutputExitsWithOne_data() {
        QTest::addColumn<QStringList>("arguments");  // "PORT" and "FILE" are filled in
        // clang-format off
        QTest::newRow("help")     << QStringList{"--help"};
        QTest::newRow("version")  << QStringList{"--version"};
        QTest::newRow("transfer") << QStringList{"--port", "PORT", "FILE"};
        // clang-format on
    }

    void fullStandardOutputExitsWithOne() {
        QFETCH(QStringList, arguments);
        VirtualCartridge cartridge;
        cartridge.start();
        arguments.replaceInStrings(QStringLiteral("PORT"), QString::fromStdString(cartridge.devicePath()));
        arguments.replaceInStrings(QStringLiteral("FILE"), writeFile("report.bin", "abc"));
        QList<QByteArray> raw;
        for (const QString& argument : arguments)
            raw.append(argument.toUtf8());
        const Run run = runRaw(raw, {}, 0, QStringLiteral("/dev/full"));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("cartsend-cli: standard output: No space left on device"),
                 run.err.constData());
    }

    // A lock file that a killed run of another user left behind, old enough
    // to be stale, cannot be removed from the lock folder by this user: the
    // device is reported busy, with the file to remove.
    void staleLockOfAnotherUserIsNamed() {
        if (::geteuid() != 0)
            QSKIP("needs root to leave a lock file as one user and open as another");
        VirtualCartridge cartridge;
        cartridge.start();
        const QString lockPath = lockFileOf(cartridge);
        // A process that has ended, on this host: the lock of a killed run.
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            lock.write(QByteArray::number(gone) + "\ncartsend-cli\n" + hostName() + "\n");
        }
        const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
        QVERIFY(::chown(QFile::encodeName(lockPath).constData(), 12345, 12345) == 0);
        QVERIFY(age(lockPath, 60));
        QVERIFY(::chmod(cartridge.devicePath().c_str(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);

        const Run run =
            runCli({"--port", QString::fromStdString(cartridge.devicePath()), writeFile("lock.bin", "abc")},
                   {}, kNobody);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(busyText("the lock file " + lockPath +
                                           " names no live process but cannot be removed (" +
                                           std::strerror(EPERM) + ")\n")),
                 run.err.constData());
        QVERIFY(cartridge.line().empty());
        QVERIFY(QFile::exists(lockPath));
    }

    // A device another program holds is named busy, with the lock file and
    // the holder.
    void busyDeviceNamesItsHolder() {
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
        VirtualCartridge cartridge;
        cartridge.start();
        HoldingProcess holder(sleepProgram());
        QTRY_VERIFY(
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(holder.pid())).endsWith("/sleep"));
        const QString lockPath = lockFileOf(cartridge);
        {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            lock.write(QByteArray::number(holder.pid()) + "\nsleep\n" + hostName() + "\n");
        }
        const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });

        const QString device = QString::fromStdString(cartridge.devicePath());
        const Run run = runCli({"--port", device, writeFile("held.bin", "abc")});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, "cartsend-cli: " + device.toUtf8() + ": " +
                              busyText("the lock file " + lockPath + " is held by sleep (pid " +
                                       QString::number(holder.pid()) + ")") +
                              "\n");
        QVERIFY(cartridge.line().empty());
    }

    // Whatever another user leaves at the lock path, the sender answers at
    // once; a signal sent meanwhile ends it within a second too. Stale
    // locks are replaced and the file is sent.
    void hostileLockPath_data() {
        QTest::addColumn<QByteArray>("content");  // <fifo>, <folder> are made here; $GONE a PID that ended
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QByteArray>("busy");  // behind "the lock file PATH "; empty: sent
        // clang-format off
        QTest::newRow("FIFO")              << "<fifo>"_ba            << 60 << "is not a regular file"_ba;
        QTest::newRow("folder")            << "<folder>"_ba          << 60 << "is not a regular file"_ba;
        QTest::newRow("empty, young")      << ""_ba                  << 0  << "names no live process but is less than 5 s old"_ba;
        QTest::newRow("empty, old")        << ""_ba                  << 60 << ""_ba;
        QTest::newRow("binary id, old")    << "\x39\x30\x00\x00"_ba  << 60 << ""_ba;
        QTest::newRow("another host")      << "$GONE\nx\nfar-away\n"_ba << 60 << "names host far-away"_ba;
        // clang-format on
    }

    void hostileLockPath() {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(QByteArray, busy);
        VirtualCartridge cartridge;
        cartridge.start();
        const QString lockPath = lockFileOf(cartridge);
        const QByteArray path = QFile::encodeName(lockPath);
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        content.replace("$GONE", QByteArray::number(gone));
        if (content == "<fifo>") {
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        } else if (content == "<folder>") {
            QVERIFY(QDir().mkdir(lockPath));
        } else {
            QVERIFY(cartsend::testing::writeFile(lockPath, content));
            QVERIFY(age(lockPath, ageSeconds));
        }
        const auto removeLock = qScopeGuard([&] {
            QDir().rmdir(lockPath);
            QFile::remove(lockPath);
        });
        const QString device = QString::fromStdString(cartridge.devicePath());

        QElapsedTimer clock;
        clock.start();
        const Run run = runCli({"--port", device, writeFile("hostile.bin", "abc")});
        QVERIFY2(run.status >= 0, "the sender did not end");
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        if (busy.isEmpty()) {
            QCOMPARE(run.status, 0);
            QVERIFY(cartridge.waitForEnd(10s));
            QCOMPARE(bytes(cartridge.payload()), "abc"_ba);
            QVERIFY(!QFileInfo::exists(lockPath));  // replaced, then released
            return;
        }
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith("cartsend-cli: " + device.toUtf8() + ": " +
                                    busyText("the lock file " + lockPath + " ") + busy),
                 run.err.constData());
        QVERIFY(cartridge.line().empty());

        // Signalled at once, before or while it looks at the lock path.
        for (const int signal : {SIGINT, SIGTERM}) {
            Watch sender({"--port", device, writeFile("hostile.bin", "abc")}, false);
            QElapsedTimer signalled;
            signalled.start();
            const int ended = sender.stop(signal);
            QVERIFY2(ended == signal || sender.err().contains(busy), sender.err().constData());
            QVERIFY2(signalled.elapsed() < 1000, qPrintable(QString::number(signalled.elapsed())));
        }
        QVERIFY(cartridge.line().empty());
    }

    // Two senders on one device, one through a link of the user's, never
    // interleave, root included, and also when the second was given another
    // lock folder: the second is refused with the first named, the first
    // ends clean and the cartridge holds exactly its file.
    void secondSenderIsRefused_data() {
        QTest::addColumn<bool>("ownLockFolder");  // the second sender's
        QTest::newRow("same lock folder") << false;
        QTest::newRow("another lock folder") << true;
    }

    void secondSenderIsRefused() {
        QFETCH(bool, ownLockFolder);
        VirtualCartridge cartridge(CartridgeFaults{{}, {}, {}, true});
        cartridge.start();
        const QString link = m_dir.filePath("my-cartridge");
        QFile::remove(link);
        QVERIFY(QFile::link(QString::fromStdString(cartridge.devicePath()), link));
        const QByteArray first(3000, 'f');
        Watch sender(
            {"--port", QString::fromStdString(cartridge.devicePath()), writeFile("first.bin", first)}, false);
        QVERIFY(QTest::qWaitFor([&] { return cartridge.payload().size() > 100; }, 10000));

        QTemporaryDir elsewhere;
        QProcess process;
        Launch launch;
        prepare(process, launch,
                {"--port", QFile::encodeName(link), QFile::encodeName(writeFile("second.bin", "s"))}, 0);
        if (ownLockFolder) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            launch.environment.erase(std::remove_if(launch.environment.begin(), launch.environment.end(),
                                                    [](const QByteArray& variable) {
                                                        return variable.startsWith("CARTSEND_LOCK_DIR=");
                                                    }),
                                     launch.environment.end());
            launch.environment.append("CARTSEND_LOCK_DIR=" + QFile::encodeName(elsewhere.path()));
            launch.environmentPointers.clear();
            for (QByteArray& variable : launch.environment)
                launch.environmentPointers.push_back(variable.data());
            launch.environmentPointers.push_back(nullptr);
        }
        process.start();
        QVERIFY(process.waitForFinished(10'000));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 1);
        const QByteArray holder = "held by cartsend-cli (pid " + QByteArray::number(sender.pid()) + ")";
        if (ownLockFolder)
            QVERIFY2(err.endsWith(busyText(QString()) + holder + "\n"), err.constData());
        else
            QVERIFY2(
                err.endsWith(busyText("the lock file " + lockFileOf(cartridge) + " is ") + holder + "\n"),
                err.constData());

        QVERIFY(cartridge.waitForEnd(30s));
        QCOMPARE(sender.finish(), 0);
        QCOMPARE(bytes(cartridge.payload()), first);
        QCOMPARE(cartridge.ends().size(), std::size_t{1});
    }

    void badUsageExitsWithTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("problem");
        const QByteArray badTimeout = "--timeout needs a positive number of milliseconds";
        // clang-format off
        QTest::newRow("nothing")           << QStringList{} << "no file given"_ba;
        QTest::newRow("no device")         << QStringList{"game.bin"}
                                           << "no device given: use --port DEVICE, set CARTSEND_PORT, or pick the device once in the cartsend window"_ba;
        QTest::newRow("no file")           << QStringList{"--port", "/dev/ttyUSB0"} << "no file given"_ba;
        QTest::newRow("two files")         << QStringList{"--port", "/dev/ttyUSB0", "a.bin", "b.bin"}
                                           << "only one file can be sent at a time"_ba;
        QTest::newRow("timeout not a number") << QStringList{"--port", "/dev/ttyUSB0", "--timeout", "soon", "a.bin"} << badTimeout;
        QTest::newRow("timeout zero")      << QStringList{"--port", "/dev/ttyUSB0", "--timeout", "0", "a.bin"} << badTimeout;
        QTest::newRow("unknown option")    << QStringList{"--baud", "9600", "a.bin"} << "unknown option '--baud'"_ba;
        QTest::newRow("unknown short option") << QStringList{"-x", "a.bin"} << "unknown option '-x'"_ba;
        QTest::newRow("list with a file")  << QStringList{"--list", "a.bin"} << "--list takes no device and no file"_ba;
        QTest::newRow("json without list") << QStringList{"--json", "--port", "/dev/ttyUSB0", "a.bin"} << "--json goes with --list"_ba;
        QTest::newRow("repeated --port")   << QStringList{"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1", "a.bin"}
                                           << "--port given more than once"_ba;
        QTest::newRow("repeated --timeout") << QStringList{"--port", "/dev/ttyUSB0", "--timeout", "5", "--timeout", "6", "a.bin"}
                                           << "--timeout given more than once"_ba;
        QTest::newRow("--port without a value") << QStringList{"--port"} << "missing value after '--port'"_ba;
        QTest::newRow("--help-all")        << QStringList{"--help-all"} << "unknown option '--help-all'"_ba;
        QTest::newRow("unknown option after the file") << QStringList{"--port", "/dev/ttyUSB0", "a.bin", "--baud"}
                                           << "unknown option '--baud'"_ba;
        // clang-format on
    }

    // One line naming the problem and where to look, never the whole help,
    // and the program by its name, not the path it was started by.
    void badUsageExitsWithTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, problem);
        const Run run = runCli(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY(run.err.contains("cartsend-cli: "));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err, "cartsend-cli: " + problem + "\nTry 'cartsend-cli --help'.\n");
    }

    void listPrintsDevicePaths() {
        const Run run = runCli({"--list"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        if (run.out.isEmpty())
            QSKIP("No serial devices on this machine: only checked the exit status and the empty output.");

        QVERIFY2(run.out.endsWith('\n'), run.out.constData());
        QList<QByteArray> paths;
        for (const QByteArray& line : run.out.chopped(1).split('\n')) {
            // path, description, manufacturer, vendor:product, serial number
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 5);
            QVERIFY2(fields[0].startsWith("/dev/"), line.constData());
            QVERIFY2(QFileInfo::exists(QString::fromLocal8Bit(fields[0])), line.constData());
            QVERIFY2(fields[3] == "-" ||
                         QRegularExpression("^[0-9a-f]{4}:[0-9a-f]{4}$").match(fields[3]).hasMatch(),
                     line.constData());
            paths << fields[0];
        }
        const qsizetype listed = paths.size();
        std::sort(paths.begin(), paths.end());
        QCOMPARE(std::unique(paths.begin(), paths.end()) - paths.begin(), listed);
    }

    void listAsJson() {
        const Run lines = runCli({"--list"});
        const Run run = runCli({"--list", "--json"});
        QCOMPARE(run.status, 0);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.isArray());
        const QJsonArray devices = document.array();
        QCOMPARE(devices.size(), lines.out.count('\n'));
        for (const QJsonValue& entry : devices) {
            const QJsonObject device = entry.toObject();
            QCOMPARE(device.keys(),
                     (QStringList{"description", "device", "manufacturer", "pid", "serial", "vid"}));
            QVERIFY(device.value("device").isString());
            for (const char* key : {"description", "manufacturer", "vid", "pid", "serial"})
                QVERIFY(device.value(key).isString() || device.value(key).isNull());
        }
        QCOMPARE(runCli({"--json", "--port", "/dev/ttyUSB0", "a.bin"}).status, 2);
    }

    // Without --port: $CARTSEND_PORT, else the window's remembered device.
    void defaultDevice_data() {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::addColumn<bool>("fromSettings");
        QTest::addColumn<QString>("source");  // "settings": the settings file beside the program
        QTest::newRow("environment") << true << false << "$CARTSEND_PORT";
        QTest::newRow("environment before settings") << true << true << "$CARTSEND_PORT";
        QTest::newRow("settings file") << false << true << "settings";
    }

    void defaultDevice() {
        QFETCH(bool, fromEnvironment);
        QFETCH(bool, fromSettings);
        QFETCH(QString, source);
        VirtualCartridge cartridge;
        cartridge.start();
        const QByteArray line = QByteArray::fromStdString(cartridge.devicePath());
        const QString settings = m_dir.filePath("bin/cartsend.ini");
        const auto removeSettings = qScopeGuard([&] { QFile::remove(settings); });
        if (fromSettings)
            QVERIFY(cartsend::testing::writeFile(
                settings, "[User]\nFilePath=/x.bin\nComPort=" +
                              (fromEnvironment ? "/dev/cartsend-none"_ba : line) + "\n"));
        const Run run =
            runRaw({QFile::encodeName(writeFile("default.bin", "abc"))}, {}, 0, {},
                   fromEnvironment ? QList<QByteArray>{"CARTSEND_PORT=" + line} : QList<QByteArray>{});

        QCOMPARE(run.status, 0);
        QVERIFY(cartridge.waitForEnd(10s));
        QCOMPARE(bytes(cartridge.payload()), "abc"_ba);
        const QByteArray from = source == "settings" ? QFile::encodeName(settings) : source.toUtf8();
        QVERIFY2(run.out.startsWith("sent 3 bytes to " + line + " (from " + from + ") in "),
                 run.out.constData());
    }

    void noDeviceNamesBothWays() {
        const Run run = runCli({"game.bin"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("--port") && run.err.contains("CARTSEND_PORT"), run.err.constData());
    }

    void fileThatIsNoImageIsSentWithAWarning_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QByteArray>("reason");  // empty: no warning
        const QByteArray header = "g GCE 1983\x80";
        // clang-format off
        QTest::newRow("image")                << header + QByteArray(200, 'i')   << false << QByteArray();
        QTest::newRow("a README")             << QByteArray("# Notes\n\nBuild with make.\n") << false
                                              << "it does not start with the \"g GCE \" header"_ba;
        QTest::newRow("image over 32768 bytes") << header + QByteArray(32768 - 10, 'i') << false
                                              << "32769 bytes; an image holds at most 32768"_ba;
        QTest::newRow("a README, --quiet")    << QByteArray("# Notes\n")       << true  << QByteArray();
        // clang-format on
    }

    // Sent all the same, the warning first, on standard error.
    void fileThatIsNoImageIsSentWithAWarning() {
        QFETCH(QByteArray, content);
        QFETCH(bool, quiet);
        QFETCH(QByteArray, reason);
        VirtualCartridge cartridge;
        cartridge.start();
        const QString file = writeFile("notes.bin", content);
        QStringList arguments{"--port", QString::fromStdString(cartridge.devicePath()), file};
        if (quiet)
            arguments.prepend("--quiet");
        const Run run = runCli(arguments);

        QCOMPARE(run.status, 0);
        QVERIFY(cartridge.waitForEnd(10s));
        QCOMPARE(bytes(cartridge.payload()), content);
        if (reason.isEmpty()) {
            QVERIFY2(!run.err.contains("warning"), run.err.constData());
        } else {
            const QByteArray warning = "cartsend-cli: " + QFile::encodeName(file) +
                                       ": warning: not a cartridge image (" + reason +
                                       "); sending it anyway\n";
            QVERIFY2(run.err.startsWith(warning), run.err.constData());
            QCOMPARE(run.err.count("warning"), 1);
        }
    }

    void failureTexts_data() {
        QTest::addColumn<QString>("device");  // "cartridge": the silent virtual one
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("timeout names the byte")
            << "cartridge"
            << ": Timeout: no echo for the byte at offset 1 of 3 within 200 ms\n"_ba;
        QTest::newRow("bare name: full path, and --list")
            << "cartsend-no-such-device"
            << "cartsend-cli: /dev/cartsend-no-such-device: No such file or directory\n"
               "  No such device in /dev; 'cartsend-cli --list' shows the serial devices present.\n"_ba;
    }

    void failureTexts() {
        QFETCH(QString, device);
        QFETCH(QByteArray, message);
        VirtualCartridge cartridge(CartridgeFaults{{}, 1, {}, false});
        cartridge.start();
        if (device == "cartridge")
            device = QString::fromStdString(cartridge.devicePath());
        const Run run = runCli({"--port", device, "--timeout", "200", writeFile("three.bin", "abc")});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.endsWith(message), run.err.constData());
    }

    // Sent first, then after each build whether it rewrites the file in
    // place or renames a new one over it; each send whole, in order.
    void watchSendsEachBuild() {
        VirtualCartridge cartridge;
        cartridge.start();
        const QString file = writeFile("watched.bin", "first");
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        QVERIFY(cartridge.waitForEnds(1, 10s));
        QVERIFY(cartsend::testing::writeFile(file, "second, in place"));
        QVERIFY(cartridge.waitForEnds(2, 10s));
        QVERIFY(cartsend::testing::writeFile(file + ".new", "third, by rename"));
        QVERIFY(std::rename(QFile::encodeName(file + ".new").constData(),
                            QFile::encodeName(file).constData()) == 0);
        QVERIFY(cartridge.waitForEnds(3, 10s));

        QCOMPARE(transfers(cartridge), (QList<QByteArray>{"first", "second, in place", "third, by rename"}));
        QVERIFY2(watch.stop(SIGINT) == SIGINT, watch.out.constData());
        QList<QByteArray> reports;
        for (const QByteArray& line : watch.out.split('\n'))
            if (line.contains("sent "))
                reports << line;
        QCOMPARE(reports.size(), 3);
        for (const QByteArray& report : reports)
            QVERIFY2(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] sent \d+ bytes to .* KiB/s\)$)")
                         .match(QString::fromUtf8(report))
                         .hasMatch(),
                     report.constData());
        QCOMPARE(watch.out.count("echoes matched."), 3);
        // Said first: what is watched, where it goes, how to stop.
        const QString device = QString::fromStdString(cartridge.devicePath());
        QVERIFY2(watch.err().startsWith(QFile::encodeName("Watching " + file + "; every change is sent to " +
                                                          device + ". Ctrl+C stops.\n")),
                 watch.err().constData());
        QVERIFY2(!watch.err().contains("Still watching"), watch.err().constData());
    }

    // A writer that pauses halfway with the file open: nothing goes out until
    // it has closed the file, then the whole file once.
    void watchWaitsForTheWriterToClose() {
        VirtualCartridge cartridge;
        cartridge.start();
        const QString file = writeFile("building.bin", "old image");
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        QVERIFY(cartridge.waitForEnds(1, 10s));
        const QByteArray half(250, 'h');
        QFile writer(file);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(writer.write(half), half.size());
        QTest::qWait(1500);  // five times the settling time
        QCOMPARE(cartridge.ends().size(), std::size_t{1});
        QCOMPARE(writer.write(half), half.size());
        writer.close();
        QVERIFY(cartridge.waitForEnds(2, 10s));
        QTest::qWait(800);
        QCOMPARE(transfers(cartridge), (QList<QByteArray>{"old image", half + half}));
        QCOMPARE(watch.stop(SIGINT), SIGINT);
        QVERIFY2(!watch.err().contains("still open"), watch.err().constData());
    }

    // A build under way when the watch starts: its file goes out once done.
    void watchStartedDuringABuildWaitsForIt() {
        VirtualCartridge cartridge;
        cartridge.start();
        const QString file = writeFile("started.bin", "");
        QFile writer(file);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(writer.write("first half"), qint64(10));
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        QTest::qWait(1500);
        QVERIFY(cartridge.line().empty());
        QCOMPARE(writer.write(", second half"), qint64(13));
        writer.close();
        QVERIFY(cartridge.waitForEnds(1, 10s));
        QTest::qWait(500);
        QCOMPARE(transfers(cartridge), QList<QByteArray>{"first half, second half"});
        QCOMPARE(watch.stop(SIGINT), SIGINT);
    }

    // A writer that keeps the file open past 10 s gets it sent as it is,
    // with a warning.
    void watchSendsAFileHeldOpenWithAWarning() {
        VirtualCartridge cartridge;
        cartridge.start();
        const QString file = writeFile("held.bin", "old");
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        QVERIFY(cartridge.waitForEnds(1, 10s));
        QFile writer(file);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(writer.write("held open"), qint64(9));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(cartridge.waitForEnds(2, 20s));
        QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(transfers(cartridge), (QList<QByteArray>{"old", "held open"}));
        const QByteArray warning = "] cartsend-cli: " + QFile::encodeName(file) +
                                   ": warning: still open for writing after 10 s; sending it as it is now\n";
        QVERIFY2(QTest::qWaitFor([&] { return watch.err().contains(warning); }, 5000),
                 watch.err().constData());
        writer.close();
        QCOMPARE(watch.stop(SIGINT), SIGINT);
    }

    // A failed build's empty file is not sent, at the start or later: the
    // cartridge keeps the image it holds, and the next build goes out.
    void watchDoesNotSendAnEmptyFile() {
        VirtualCartridge cartridge;
        cartridge.start();
        const QString file = writeFile("game.bin", "");
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        const QByteArray said = QFile::encodeName(file) + " is empty: not sent; still watching.\n";
        QVERIFY2(QTest::qWaitFor([&] { return watch.err().count(said) == 1; }, 10000),
                 watch.err().constData());
        QVERIFY(cartsend::testing::writeFile(file, "good"));
        QVERIFY(cartridge.waitForEnds(1, 10s));
        QVERIFY(cartsend::testing::writeFile(file, ""));
        QVERIFY2(QTest::qWaitFor([&] { return watch.err().count(said) == 2; }, 10000),
                 watch.err().constData());
        QTest::qWait(300);
        QCOMPARE(transfers(cartridge), QList<QByteArray>{"good"});
        QCOMPARE(cartridge.line().size(), std::size_t{2 * 4 + 1});  // the good image and its end byte only
        QCOMPARE(watch.stop(SIGINT), SIGINT);
    }

    // A build written while the file is being sent: the next send carries it.
    void rewriteDuringASendIsSentNext() {
        VirtualCartridge cartridge(CartridgeFaults{{}, {}, {}, true});
        cartridge.start();
        const QByteArray first(3000, 'a');
        const QByteArray second(2000, 'b');
        const QString file = writeFile("busy.bin", first);
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        QVERIFY(QTest::qWaitFor([&] { return cartridge.payload().size() > 100; }, 10000));
        QVERIFY(!cartridge.ended());
        // Renamed in, so the send under way keeps reading the old file.
        QVERIFY(cartsend::testing::writeFile(file + ".new", second));
        QVERIFY(std::rename(QFile::encodeName(file + ".new").constData(),
                            QFile::encodeName(file).constData()) == 0);
        QVERIFY(cartridge.waitForEnds(2, 20s));
        QCOMPARE(transfers(cartridge), (QList<QByteArray>{first, second}));
        QCOMPARE(watch.stop(SIGTERM), SIGTERM);
    }

    // A cartridge that does not answer is reported and the watch goes on;
    // the port is opened anew for each send, so a cartridge plugged in
    // again under the same name gets the next one.
    void silentCartridgeDuringAWatch() {
        VirtualCartridge silent(CartridgeFaults{{}, 0, {}, false});
        silent.start();
        const QString link = m_dir.filePath("cartridge");
        QFile::remove(link);
        QVERIFY(QFile::link(QString::fromStdString(silent.devicePath()), link));
        const QString file = writeFile("retry.bin", "lost");
        Watch watch({"--port", link, "--timeout", "200", file});
        QVERIFY(QTest::qWaitFor(
            [&] { return watch.err().contains("Timeout: no echo for the byte at offset 0 of 4"); }, 10000));
        // The failure is not the end of the watch, and it says so.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return watch.err().contains(QFile::encodeName("Still watching " + file +
                                                                       "; the next change is sent again.\n"));
                     },
                     5000),
                 watch.err().constData());

        VirtualCartridge replugged;
        replugged.start();
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(QString::fromStdString(replugged.devicePath()), link));
        QVERIFY(cartsend::testing::writeFile(file, "found"));
        QVERIFY(replugged.waitForEnds(1, 10s));
        QCOMPARE(transfers(replugged), QList<QByteArray>{"found"});
        QVERIFY(!silent.ended());
        QCOMPARE(watch.stop(SIGINT), SIGINT);
    }

    // A signal ends a long wait for an echo at once, by that signal (the
    // shell sees 128 + its number), without the end byte, and the port is
    // released with its lock file, also when the terminal was closed.
    void signalDuringAnEchoWait_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("terminal closed") << SIGHUP;
    }

    void signalDuringAnEchoWait() {
        QFETCH(int, signal);
        VirtualCartridge cartridge(CartridgeFaults{{}, 5, {}, false});
        cartridge.start();
        const QString lockFile = lockFileOf(cartridge);
        Watch send({"--port", QString::fromStdString(cartridge.devicePath()), "--timeout", "60000",
                    writeFile("wait.bin", QByteArray(100, 'w'))},
                   false);
        // The sixth data byte has arrived and its echo is owed.
        QVERIFY(QTest::qWaitFor([&] { return cartridge.payload().size() == 6; }, 10000));
        const bool locked = QFile::exists(lockFile);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(send.stop(signal), signal);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100);
        QVERIFY(!cartridge.ended());
        QCOMPARE(cartridge.payload().size(), std::size_t{6});
        if (locked)
            QVERIFY2(!QFile::exists(lockFile), qPrintable(lockFile));
        // Five bytes were echoed.
        const QByteArray name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        QVERIFY2(send.err().endsWith(": stopped by " + name +
                                     ". The transfer stopped at byte 5 of 100; the cartridge holds part of "
                                     "the file: reset it before sending again.\n"),
                 send.err().constData());
    }

    // A line hung up in the middle of a send: the system's text, then where
    // the transfer stopped.
    void lineLostDuringASend() {
        VirtualCartridge cartridge(CartridgeFaults{{}, {}, 3, false});
        cartridge.start();
        const QString device = QString::fromStdString(cartridge.devicePath());
        const Run run = runCli({"--port", device, writeFile("lost.bin", QByteArray(20, 'l'))});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.endsWith("cartsend-cli: " + device.toUtf8() + ": " + std::strerror(EIO) +
                                  ". The transfer stopped at byte 3 of 20; the cartridge holds part of the "
                                  "file: reset it before sending again.\n"),
                 run.err.constData());
        QVERIFY(!cartridge.ended());
    }

    // Ctrl+C in the middle of a send ends the program at once: no end
    // byte, and the port is free for the next sender.
    void interruptDuringASend() {
        VirtualCartridge cartridge(CartridgeFaults{{}, {}, {}, true});
        cartridge.start();
        const QString file = writeFile("long.bin", QByteArray(20000, 'x'));
        Watch watch({"--port", QString::fromStdString(cartridge.devicePath()), file});
        QVERIFY(QTest::qWaitFor([&] { return cartridge.payload().size() > 100; }, 10000));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(watch.stop(SIGINT), SIGINT);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(cartridge.payload().size() < 20000);
        QTest::qWait(100);
        QVERIFY(!cartridge.ended());

        const std::size_t before = cartridge.payload().size();
        const Run next =
            runCli({"--port", QString::fromStdString(cartridge.devicePath()), writeFile("next.bin", "ok")});
        QCOMPARE(next.status, 0);
        QCOMPARE(bytes(cartridge.payload()).mid(static_cast<qsizetype>(before)), "ok"_ba);
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
