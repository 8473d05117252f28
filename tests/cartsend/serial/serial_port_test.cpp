// The port on a pseudo-terminal: line settings, exclusive access and the
// device's lock, the port's own error texts and the system's. Lock files go
// to a folder of the test's own.

#include "cartsend/serial/terminal_serial_port.h"
#include "tests/support/holding_process.h"
#include "tests/support/virtual_cartridge.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

using namespace cartsend;
using namespace cartsend::testing;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Runs the call and returns the SerialError it threw, or "no error".
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SerialError& error) {
        return error.what();
    }
    return "no error";
}

// The lock folder of this test run, never the system's.
std::string lockFolder() {
    static QTemporaryDir folder;
    return folder.path().toStdString();
}

std::string lockPathOf(const VirtualCartridge& cartridge) {
    std::string name = cartridge.devicePath().substr(5);  // below /dev/
    std::replace(name.begin(), name.end(), '/', '_');
    return lockFolder() + "/LCK.." + name;
}

std::string busyText(const std::string& reason) {
    return std::string(std::strerror(EBUSY)) + ": " + reason;
}

std::string hostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// This program's name, as a holder is named.
std::string selfName() {
    return QCoreApplication::applicationFilePath().section('/', -1).toStdString();
}

bool writeLock(const std::string& path, const QByteArray& content) {
    QFile lock(QString::fromStdString(path));
    return lock.open(QIODevice::WriteOnly | QIODevice::NewOnly) && lock.write(content) == content.size();
}

QByteArray readLock(const std::string& path) {
    QFile lock(QString::fromStdString(path));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray("<unreadable>");
}

// Sets the file's time that many seconds back (ahead, when negative).
bool age(const std::string& path, int seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= seconds;
    const timespec times[2] = {now, now};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The terminal settings of the device, seen through a second descriptor.
struct DeviceState {
    explicit DeviceState(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        valid = tcgetattr(fd, &settings) == 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0;
        ::close(fd);
    }
    bool valid = false;
    termios settings{};
    int exclusive = 0;
};

}  // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheLineWithTheLoadersSettings() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        port.open();
        QVERIFY(port.isOpen());
        QCOMPARE(port.deviceName(), cartridge.devicePath());

        const DeviceState state(cartridge.devicePath());
        QVERIFY(state.valid);
        QCOMPARE(cfgetispeed(&state.settings), speed_t(B115200));
        QCOMPARE(cfgetospeed(&state.settings), speed_t(B115200));
        QCOMPARE(state.settings.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(state.settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(state.settings.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | ICRNL), tcflag_t(0));
        QCOMPARE(state.settings.c_lflag & (ICANON | ECHO), tcflag_t(0));
        QCOMPARE(state.exclusive, 1);
    }

    // A line left in any state by another program (here every flag on, a
    // cooked terminal with hardware flow control, parity and two stop bits)
    // is set up the same; closing gives it its old settings back.
    void lineInAnyStateIsSetUpAlike() {
        VirtualCartridge cartridge;
        cartridge.start();
        const int fd = ::open(cartridge.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        termios cooked{};
        QCOMPARE(tcgetattr(fd, &cooked), 0);
        cooked.c_iflag = ~tcflag_t(0);
        cooked.c_oflag |= OPOST | ONLCR | OCRNL;
        cooked.c_cflag |= HUPCL | CRTSCTS | PARENB | PARODD | CSTOPB;
        cooked.c_cflag &= ~(CLOCAL | CREAD | CSIZE);
        cooked.c_cflag |= CS7;
        cooked.c_lflag = ~tcflag_t(0);
        cooked.c_cc[VMIN] = 5;
        cooked.c_cc[VTIME] = 7;
        cfsetspeed(&cooked, B9600);
        QCOMPARE(tcsetattr(fd, TCSANOW, &cooked), 0);
        termios before{};
        QCOMPARE(tcgetattr(fd, &before), 0);

        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        port.open();
        termios line{};
        QCOMPARE(tcgetattr(fd, &line), 0);
        QCOMPARE(cfgetispeed(&line), speed_t(B115200));
        QCOMPARE(cfgetospeed(&line), speed_t(B115200));
        QCOMPARE(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
                 tcflag_t(CS8 | CLOCAL | CREAD));
        QCOMPARE(line.c_iflag & (IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                 IXON | IXOFF | IXANY),
                 tcflag_t(IGNPAR));
        QCOMPARE(line.c_oflag & OPOST, tcflag_t(0));
        QCOMPARE(line.c_lflag & (ISIG | ICANON | ECHO | ECHONL | IEXTEN), tcflag_t(0));
        QCOMPARE(int(line.c_cc[VMIN]), 0);
        QCOMPARE(int(line.c_cc[VTIME]), 0);
        port.writeByte(0x40);
        port.writeByte(0x0D);  // no line-end translation either way
        QCOMPARE(port.readByte(), std::uint8_t{0x0D});

        port.close();
        termios after{};
        QCOMPARE(tcgetattr(fd, &after), 0);
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
    }

    void bytesWaitingBeforeOpenAreDiscarded() {
        VirtualCartridge cartridge;
        cartridge.start();
        cartridge.sendUnasked({0x55, 0x66});
        TerminalSerialPort port(200);
        port.setDeviceName(cartridge.devicePath());
        port.open();
        QCOMPARE(errorOf([&] { port.readByte(); }), std::string(kTimeoutText));
        QVERIFY(port.isOpen());  // a timeout leaves the port usable
        port.writeByte(0x40);
        port.writeByte(0x5A);
        QCOMPARE(port.readByte(), std::uint8_t{0x5A});
    }

    // Bytes that arrived while nobody read, events handled meanwhile, are
    // read in order, and then the line is empty.
    void bytesArrivedWhileIdleAreRead() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port(300);
        port.setDeviceName(cartridge.devicePath());
        port.open();
        cartridge.sendUnasked({0x12, 0x34});
        QTest::qWait(200);
        QCOMPARE(port.readByte(), std::uint8_t{0x12});
        QCOMPARE(port.readByte(), std::uint8_t{0x34});
        QCOMPARE(errorOf([&] { port.readByte(); }), std::string(kTimeoutText));
    }

    void openingTwiceIsAccepted() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        port.open();
        port.open();
        QVERIFY(port.isOpen());
        port.close();
        port.close();
        QVERIFY(!port.isOpen());
    }

    void deviceThatCannotBeOpenedGivesTheSystemsText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        // clang-format off
        QTest::newRow("missing")    << "/dev/cartsend-no-such-device" << ENOENT;
        QTest::newRow("empty name") << ""                              << ENOENT;
        QTest::newRow("not a tty")  << "/dev/null"                     << ENOTTY;
        // clang-format on
    }

    void deviceThatCannotBeOpenedGivesTheSystemsText() {
        QFETCH(QString, name);
        QFETCH(int, code);
        TerminalSerialPort port;
        port.setDeviceName(name.toStdString());
        try {
            port.open();
            QFAIL("the device opened");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()), std::string(std::strerror(code)));
            QCOMPARE(error.code(), code);
        }
        QVERIFY(!port.isOpen());
        QCOMPARE(errorOf([&] { port.writeByte(0x40); }), std::string(kClosedPortText));
    }

    // The system would open the name only up to a NUL, and a lock file
    // named after the whole would outlive the run: such a name is refused
    // before anything is opened or locked, and the device stays free.
    void nameWithNulOrLineBreakIsRefusedUnopened_data() {
        QTest::addColumn<QByteArray>("tail");  // behind the cartridge's path
        QTest::addColumn<QString>("text");
        QTest::newRow("NUL") << QByteArray("\0x", 2) << QString(kNulInNameText);
        QTest::newRow("NUL at the end") << QByteArray("\0", 1) << QString(kNulInNameText);
        QTest::newRow("line break") << QByteArray("\nx") << QString(kNewlineInNameText);
    }

    void nameWithNulOrLineBreakIsRefusedUnopened() {
        QFETCH(QByteArray, tail);
        QFETCH(QString, text);
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath() + tail.toStdString());
        try {
            port.open();
            QFAIL("the name was opened");
        } catch (const SerialError& error) {
            QCOMPARE(QString::fromStdString(error.what()), text);
            QCOMPARE(error.code(), EINVAL);
        }
        QVERIFY(!port.isOpen());
        TerminalSerialPort other;
        other.setDeviceName(cartridge.devicePath());
        other.open();
        QVERIFY(other.isOpen());
        QVERIFY(cartridge.line().empty());
    }

    // A readable interrupt descriptor ends a wait for an echo at once, long
    // before the time limit; the port stays open for its owner to close.
    void interruptEndsTheWaitForAnEcho() {
        VirtualCartridge cartridge(CartridgeFaults{{}, 0, {}, false});
        cartridge.start();
        TerminalSerialPort port(60'000);
        int wake[2] = {-1, -1};
        QCOMPARE(::pipe(wake), 0);
        const auto closePipe = qScopeGuard([&] {
            ::close(wake[0]);
            ::close(wake[1]);
        });
        port.setInterruptDescriptor(wake[0]);
        port.setDeviceName(cartridge.devicePath());
        port.open();
        port.writeByte(0x40);
        port.writeByte(0x11);
        std::thread signaller([&] {
            std::this_thread::sleep_for(100ms);
            [[maybe_unused]] const auto written = ::write(wake[1], "x", 1);
        });
        QElapsedTimer clock;
        clock.start();
        const std::string error = errorOf([&] { port.readByte(); });
        const qint64 waited = clock.elapsed();
        signaller.join();
        QCOMPARE(error, std::string(std::strerror(EINTR)));
        QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
        QVERIFY(port.isOpen());
    }

    // The terminal's exclusive mode does not stop root, the port's lock file
    // does; either way a second opener is refused.
    void busyDeviceIsRefused() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort first(1000, lockFolder());
        first.setDeviceName(cartridge.devicePath());
        first.open();
        TerminalSerialPort second(1000, lockFolder());
        second.setDeviceName(cartridge.devicePath());
        try {
            second.open();
            QFAIL("a busy device opened twice");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()),
                     busyText("the lock file " + lockPathOf(cartridge) + " is held by " + selfName() +
                              " (pid " + std::to_string(::getpid()) + ")"));
            QCOMPARE(error.code(), EBUSY);
        }
        QVERIFY(!second.isOpen());
        QVERIFY(first.isOpen());
        // Once the first lets go the device is free again.
        first.close();
        second.open();
        QVERIFY(second.isOpen());
    }

    // A lock file that a live process holds: the device is busy, and the
    // holder is named by its command and PID. Once it has ended and its
    // lock is old enough, the lock is stale and replaced.
    void lockHolderIsNamed() {
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
        VirtualCartridge cartridge;
        cartridge.start();
        HoldingProcess holder(sleepProgram());
        QTRY_VERIFY(
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(holder.pid())).endsWith("/sleep"));
        const std::string lockPath = lockPathOf(cartridge);
        // As lock files are written: PID, program, host.
        QVERIFY(writeLock(lockPath, QByteArray::number(holder.pid()) + "\nsleep\n" +
                                        QByteArray::fromStdString(hostName()) + "\n"));

        TerminalSerialPort port(1000, lockFolder());
        port.setDeviceName(cartridge.devicePath());
        QCOMPARE(errorOf([&] { port.open(); }),
                 busyText("the lock file " + lockPath + " is held by sleep (pid " +
                          std::to_string(holder.pid()) + ")"));
        QVERIFY(!port.isOpen());
        QVERIFY(QFile::exists(QString::fromStdString(lockPath)));

        holder.stop();
        QVERIFY(age(lockPath, 60));
        port.open();
        QVERIFY(port.isOpen());
        QCOMPARE(readLock(lockPath).split('\n').first(), QByteArray::number(::getpid()));
        port.close();
        QVERIFY(!QFile::exists(QString::fromStdString(lockPath)));
    }

    // Whatever stands at the lock path is looked at, never followed or
    // waited for: the answer comes at once and says why the device counts
    // as busy, or the lock is stale and replaced.
    void whateverStandsAtTheLockPath_data() {
        QTest::addColumn<QByteArray>("content");  // $LIVE, $SELF, $GONE, $HOST are filled in; <...> made here
        QTest::addColumn<int>("ageSeconds");      // how long ago it was written
        QTest::addColumn<QString>("busy");        // behind "the lock file PATH "; empty: opened
        const QString young =
            u"names no live process but is less than 5 s old, so it may still be being "
            u"written; it counts as stale after that"_s;
        const QString notRegular = u"is not a regular file"_s;
        // clang-format off
        QTest::newRow("nothing")                << "<none>"_ba                   << 0   << QString();
        QTest::newRow("FIFO")                   << "<fifo>"_ba                   << 60  << notRegular;
        QTest::newRow("folder")                 << "<folder>"_ba                 << 60  << notRegular;
        QTest::newRow("link to a live lock")    << "<link>"_ba                   << 60  << notRegular;
        QTest::newRow("device")                 << "<device>"_ba                 << 60  << notRegular;
        QTest::newRow("live holder")            << "$LIVE\nsleep\n$HOST\n"_ba  << 60  << u"is held by sleep (pid $LIVE)"_s;
        QTest::newRow("PID padded with blanks") << "      $LIVE\n"_ba            << 60  << u"is held by sleep (pid $LIVE)"_s;
        QTest::newRow("PID alone, no newline")  << "$LIVE"_ba                    << 60  << u"is held by sleep (pid $LIVE)"_s;
        QTest::newRow("binary PID, live")       << "<binary $LIVE>"_ba           << 60  << u"is held by sleep (pid $LIVE)"_s;
        QTest::newRow("this process")           << "$SELF\nx\n$HOST\n"_ba      << 60  << u"is held by $SELF_NAME (pid $SELF)"_s;
        QTest::newRow("another host")           << "$GONE\nsleep\nfar-away\n"_ba << 60 << u"names host far-away"_s;
        QTest::newRow("ended, young")           << "$GONE\nsleep\n$HOST\n"_ba  << 0   << young;
        QTest::newRow("ended, old")             << "$GONE\nsleep\n$HOST\n"_ba  << 60  << QString();
        QTest::newRow("empty, young")           << ""_ba                         << 1   << young;
        QTest::newRow("empty, old")             << ""_ba                         << 6   << QString();
        QTest::newRow("not a PID, young")       << "sleep\n$LIVE\n"_ba          << 0   << young;
        QTest::newRow("not a PID, old")         << "sleep\n$LIVE\n"_ba          << 60  << QString();
        QTest::newRow("number and more, old")   << "$LIVE9x\n"_ba                << 60  << QString();
        QTest::newRow("binary PID, ended, old") << "<binary $GONE>"_ba           << 60  << QString();
        QTest::newRow("written far ahead")      << ""_ba                         << -60 << QString();
        // clang-format on
    }

    void whateverStandsAtTheLockPath() {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(QString, busy);
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
        VirtualCartridge cartridge;
        cartridge.start();
        HoldingProcess live(sleepProgram());
        QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(live.pid())).endsWith("/sleep"));
        HoldingProcess gone(sleepProgram());
        const pid_t gonePid = gone.pid();
        gone.stop();
        const auto fill = [&](QString text) {
            return text.replace(u"$LIVE"_s, QString::number(live.pid()))
                .replace(u"$SELF_NAME"_s, QString::fromStdString(selfName()))
                .replace(u"$SELF"_s, QString::number(::getpid()))
                .replace(u"$GONE"_s, QString::number(gonePid))
                .replace(u"$HOST"_s, QString::fromStdString(hostName()));
        };
        const std::string path = lockPathOf(cartridge);
        const QString lockPath = QString::fromStdString(path);
        if (content == "<fifo>") {
            QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        } else if (content == "<folder>") {
            QVERIFY(QDir().mkdir(lockPath));
        } else if (content == "<link>") {
            const QString target = QDir(QString::fromStdString(lockFolder())).filePath(u"live"_s);
            QVERIFY(writeLock(target.toStdString(), fill(u"$LIVE\n"_s).toUtf8()));
            QVERIFY(QFile::link(target, lockPath));
        } else if (content == "<device>") {
            if (::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
                QSKIP("cannot make a device node here");
        } else if (content.startsWith("<binary ")) {
            const std::int32_t pid = fill(QString::fromLatin1(content.mid(8).chopped(1))).toInt();
            QVERIFY(writeLock(path, QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid)));
        } else if (content != "<none>") {
            QVERIFY(writeLock(path, fill(QString::fromLatin1(content)).toLatin1()));
        }
        if (content != "<none>" && content != "<folder>" && content != "<fifo>" && content != "<link>")
            QVERIFY(age(path, ageSeconds));
        const QByteArray before = content.startsWith('<') ? QByteArray() : readLock(path);
        const auto cleanUp = qScopeGuard([&] {
            QDir(lockPath).removeRecursively();
            QFile::remove(lockPath);
            QFile::remove(QDir(QString::fromStdString(lockFolder())).filePath(u"live"_s));
        });

        TerminalSerialPort port(1000, lockFolder());
        port.setDeviceName(cartridge.devicePath());
        QElapsedTimer clock;
        clock.start();
        const std::string error = errorOf([&] { port.open(); });
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        if (!busy.isEmpty()) {
            QCOMPARE(error, busyText("the lock file " + path + " " + fill(busy).toStdString()));
            QVERIFY(!port.isOpen());
            if (!content.startsWith('<'))
                QCOMPARE(readLock(path), before);  // left as it was
            return;
        }
        QCOMPARE(error, std::string("no error"));
        QVERIFY(port.isOpen());
        QCOMPARE(readLock(path), QByteArray::number(::getpid()) + '\n' +
                                     QByteArray::fromStdString(selfName()) + '\n' +
                                     QByteArray::fromStdString(hostName()) + '\n');
        port.writeByte(0x40);
        port.writeByte(0x21);
        QCOMPARE(port.readByte(), std::uint8_t{0x21});
        port.close();
        QVERIFY(!QFileInfo::exists(lockPath));
    }

    // A lock folder that cannot be written to is passed over: the device
    // opens, guarded by its own lock.
    void unusableLockFolderIsPassedOver() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port(1000, lockFolder() + "/no-such-folder");
        port.setDeviceName(cartridge.devicePath());
        port.open();
        QVERIFY(port.isOpen());
    }

    // Every name of a device is one lock: a link to it is refused while the
    // device is open under its own name, and the other way round; the lock
    // file bears the name of the device the link leads to.
    void linkToTheDeviceSharesItsLock() {
        VirtualCartridge cartridge;
        cartridge.start();
        const QString link = QDir(QString::fromStdString(lockFolder())).filePath(u"my-cartridge"_s);
        QVERIFY(QFile::link(QString::fromStdString(cartridge.devicePath()), link));
        const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
        const std::string held = busyText("the lock file " + lockPathOf(cartridge) + " is held by " +
                                          selfName() + " (pid " + std::to_string(::getpid()) + ")");
        for (const bool linkFirst : {false, true}) {
            TerminalSerialPort first(1000, lockFolder());
            first.setDeviceName(linkFirst ? link.toStdString() : cartridge.devicePath());
            first.open();
            QVERIFY(QFile::exists(QString::fromStdString(lockPathOf(cartridge))));
            TerminalSerialPort second(1000, lockFolder());
            second.setDeviceName(linkFirst ? cartridge.devicePath() : link.toStdString());
            QCOMPARE(errorOf([&] { second.open(); }), held);
            QVERIFY(first.isOpen());
        }
    }

    // Another lock folder does not let a second opener in, root included:
    // the device's own lock stops it, and names the holder.
    void secondOpenerWithAnotherLockFolderIsRefused() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort first(1000, lockFolder());
        first.setDeviceName(cartridge.devicePath());
        first.open();
        QTemporaryDir elsewhere;
        TerminalSerialPort second(1000, elsewhere.path().toStdString());
        second.setDeviceName(cartridge.devicePath());
        QCOMPARE(errorOf([&] { second.open(); }).substr(0, std::strlen(std::strerror(EBUSY))),
                 std::string(std::strerror(EBUSY)));
        QVERIFY(!second.isOpen());
        QVERIFY(QDir(elsewhere.path()).isEmpty());  // its lock file went again
        // The first's line is untouched: its settings, and an echo.
        first.writeByte(0x40);
        first.writeByte(0x5C);
        QCOMPARE(first.readByte(), std::uint8_t{0x5C});
    }

    // A signal noted before or while the device is opened ends the open:
    // nothing is left opened or locked.
    void interruptEndsTheOpen() {
        VirtualCartridge cartridge;
        cartridge.start();
        int wake[2] = {-1, -1};
        QCOMPARE(::pipe(wake), 0);
        const auto closePipe = qScopeGuard([&] {
            ::close(wake[0]);
            ::close(wake[1]);
        });
        QCOMPARE(::write(wake[1], "x", 1), ssize_t{1});
        TerminalSerialPort port(1000, lockFolder());
        port.setInterruptDescriptor(wake[0]);
        port.setDeviceName(cartridge.devicePath());
        QCOMPARE(errorOf([&] { port.open(); }), std::string(std::strerror(EINTR)));
        QVERIFY(!port.isOpen());
        QVERIFY(!QFile::exists(QString::fromStdString(lockPathOf(cartridge))));
        TerminalSerialPort other(1000, lockFolder());
        other.setDeviceName(cartridge.devicePath());
        other.open();
        QVERIFY(other.isOpen());
    }

    // A program that keeps no lock file but holds the terminal in exclusive
    // mode is found among the processes that have the device open.
    void exclusiveHolderIsNamed() {
        if (::geteuid() == 0)
            QSKIP("the terminal's exclusive mode does not stop root");
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
        VirtualCartridge cartridge;
        cartridge.start();
        HoldingProcess holder(sleepProgram(), cartridge.devicePath(), true);
        // Opened and made exclusive before the exec.
        QTRY_VERIFY(
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(holder.pid())).endsWith("/sleep"));
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        QTRY_COMPARE(errorOf([&] { port.open(); }),
                     busyText("held by sleep (pid " + std::to_string(holder.pid()) + ")"));
        QVERIFY(!port.isOpen());
    }

    // A line hung up between transfers: the port no longer counts as open,
    // and the next operation reports the hang-up once.
    void hangUpWhileIdleIsReportedOnce() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        port.open();
        port.writeByte(0x40);
        port.writeByte(0x33);
        QCOMPARE(port.readByte(), std::uint8_t{0x33});

        cartridge.hangUpNow();
        QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), 10000);
        QCOMPARE(errorOf([&] {
                     port.writeByte(0x40);
                     port.writeByte(0x34);
                 }),
                 std::string(std::strerror(EIO)));
        QCOMPARE(errorOf([&] { port.writeByte(0x79); }), std::string(kClosedPortText));
    }

    // A port opened again at once after a failure, as when the user picks
    // the device again, stays open, events handled or not.
    void portOpenedAgainAfterAFailureStaysOpen() {
        VirtualCartridge pulled;
        pulled.start();
        TerminalSerialPort port;
        port.setDeviceName(pulled.devicePath());
        port.open();
        pulled.hangUpNow();
        for (int i = 0; i < 1000 && !pulled.hungUp(); ++i)
            std::this_thread::sleep_for(10ms);
        QVERIFY(pulled.hungUp());
        QCoreApplication::processEvents();
        QCOMPARE(errorOf([&] { port.writeByte(0x79); }), std::string(std::strerror(EIO)));
        QVERIFY(!port.isOpen());

        VirtualCartridge plugged;
        plugged.start();
        port.setDeviceName(plugged.devicePath());
        port.open();
        QCoreApplication::processEvents();
        QVERIFY(port.isOpen());
        port.writeByte(0x40);
        port.writeByte(0x34);
        QCOMPARE(port.readByte(), std::uint8_t{0x34});
    }

    void closedPortRefusesReadAndWrite() {
        TerminalSerialPort port;
        QCOMPARE(errorOf([&] { port.writeByte(0x40); }), std::string(kClosedPortText));
        QCOMPARE(errorOf([&] { port.readByte(); }), std::string(kClosedPortText));
    }

    void nameCannotChangeWhileOpen() {
        VirtualCartridge cartridge;
        cartridge.start();
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        port.open();
        QCOMPARE(errorOf([&] { port.setDeviceName("/dev/ttyS9"); }), std::string(kOpenPortText));
        QCOMPARE(errorOf([&] { port.setDeviceName(cartridge.devicePath()); }), std::string("no error"));
        QCOMPARE(port.deviceName(), cartridge.devicePath());
        port.close();
        port.setDeviceName("/dev/ttyS9");
        QCOMPARE(port.deviceName(), std::string("/dev/ttyS9"));
    }

    // Each listed device is a full path that exists, and opening it either
    // succeeds or fails with the system's text for its code. The devices are
    // only opened and closed; nothing is written to them.
    void listedDevicesExistAndOpenOrFailWithTheSystemsText() {
        TerminalSerialPort lister;
        std::vector<std::string> list{"kept"};
        lister.listDevices(list);
        QCOMPARE(list.front(), std::string("kept"));  // appended to, not replaced
        if (list.size() == 1)
            QSKIP("No serial devices on this machine: only checked that the list is appended to.");

        const std::set<std::string> distinct(list.begin() + 1, list.end());
        QCOMPARE(distinct.size(), list.size() - 1);
        for (auto device = list.begin() + 1; device != list.end(); ++device) {
            QVERIFY2(device->rfind("/dev/", 0) == 0, device->c_str());
            QVERIFY2(::access(device->c_str(), F_OK) == 0, device->c_str());
            TerminalSerialPort port;
            port.setDeviceName(*device);
            try {
                port.open();
                QVERIFY2(port.isOpen(), device->c_str());
                port.close();
            } catch (const SerialError& error) {
                QVERIFY2(error.code() != 0, (*device + ": " + error.what()).c_str());
                QCOMPARE(std::string(error.what()), std::string(std::strerror(error.code())));
                QVERIFY(!port.isOpen());
            }
        }
    }

    // The cartridge itself notices a sender that does not wait for echoes.
    void cartridgeFlagsACommandBeforeTheEcho() {
        VirtualCartridge cartridge(CartridgeFaults{{}, {}, {}, true});
        cartridge.start();
        TerminalSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        port.open();
        for (std::uint8_t byte : {0x01, 0x02, 0x03}) {
            port.writeByte(0x40);
            port.writeByte(byte);
        }
        for (std::uint8_t byte : {0x01, 0x02, 0x03})
            QCOMPARE(port.readByte(), byte);
        QVERIFY(cartridge.sentBeforeEcho());
    }
};

QTEST_GUILESS_MAIN(SerialPortTest)
#include "serial_port_test.moc"
