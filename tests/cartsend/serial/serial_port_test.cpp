// The QSerialPort-backed port on a pseudo-terminal: line settings, exclusive
// access, the port's own error texts and the system's.

#include "cartsend/serial/qt_serial_port.h"
#include "tests/support/holding_process.h"
#include "tests/support/virtual_cartridge.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

using namespace cartsend;
using namespace cartsend::testing;
using namespace std::chrono_literals;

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
        QtSerialPort port;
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

    void bytesWaitingBeforeOpenAreDiscarded() {
        VirtualCartridge cartridge;
        cartridge.start();
        cartridge.sendUnasked({0x55, 0x66});
        QtSerialPort port(200);
        port.setDeviceName(cartridge.devicePath());
        port.open();
        QCOMPARE(errorOf([&] { port.readByte(); }), std::string(kTimeoutText));
        QVERIFY(port.isOpen());  // a timeout leaves the port usable
        port.writeByte(0x40);
        port.writeByte(0x5A);
        QCOMPARE(port.readByte(), std::uint8_t{0x5A});
    }

    // The event loop reads arriving bytes into the port's own buffer; a read
    // must take them from there rather than wait for the line.
    void byteFetchedByTheEventLoopIsRead() {
        VirtualCartridge cartridge;
        cartridge.start();
        QtSerialPort port(300);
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
        QtSerialPort port;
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
        QtSerialPort port;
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
        QtSerialPort port;
        port.setDeviceName(cartridge.devicePath() + tail.toStdString());
        try {
            port.open();
            QFAIL("the name was opened");
        } catch (const SerialError& error) {
            QCOMPARE(QString::fromStdString(error.what()), text);
            QCOMPARE(error.code(), EINVAL);
        }
        QVERIFY(!port.isOpen());
        QtSerialPort other;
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
        QtSerialPort port(60'000);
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
        QtSerialPort first;
        first.setDeviceName(cartridge.devicePath());
        first.open();
        QtSerialPort second;
        second.setDeviceName(cartridge.devicePath());
        try {
            second.open();
            QFAIL("a busy device opened twice");
        } catch (const SerialError& error) {
            QCOMPARE(std::string(error.what()), std::string(std::strerror(EBUSY)));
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
    // holder is named by its command and PID. Once it has ended, its lock
    // is stale and the device opens.
    void lockHolderIsNamed() {
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
        if (::access("/var/lock", W_OK) != 0)
            QSKIP("no /var/lock to leave a lock file in");
        VirtualCartridge cartridge;
        cartridge.start();
        HoldingProcess holder(sleepProgram());
        QTRY_VERIFY(
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(holder.pid())).endsWith("/sleep"));
        QString name = QString::fromStdString(cartridge.devicePath()).mid(5);  // below /dev/
        const QString lockPath = "/var/lock/LCK.." + name.replace('/', '_');
        {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            // As the port's own lock files are written: PID, program, host.
            lock.write(QByteArray::number(holder.pid()) + "\nsleep\n" + host + "\n");
        }
        const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });

        QtSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        QCOMPARE(errorOf([&] { port.open(); }), std::string(std::strerror(EBUSY)) + " (held by sleep (pid " +
                                                    std::to_string(holder.pid()) + "))");
        QVERIFY(!port.isOpen());
        QVERIFY(QFile::exists(lockPath));

        holder.stop();
        port.open();
        QVERIFY(port.isOpen());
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
        QtSerialPort port;
        port.setDeviceName(cartridge.devicePath());
        QTRY_COMPARE(errorOf([&] { port.open(); }), std::string(std::strerror(EBUSY)) +
                                                        " (held by sleep (pid " +
                                                        std::to_string(holder.pid()) + "))");
        QVERIFY(!port.isOpen());
    }

    // A line hung up between transfers is noticed by the event loop; the
    // port closes and the next operation reports it once.
    void hangUpWhileIdleIsReportedOnce() {
        VirtualCartridge cartridge;
        cartridge.start();
        QtSerialPort port;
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

    // A failure closes the port from the event loop once the failing call
    // has returned; a port opened again before that close runs, as when the
    // user picks the device again at once, stays open.
    void portOpenedAgainAfterAFailureStaysOpen() {
        VirtualCartridge pulled;
        pulled.start();
        QtSerialPort port;
        port.setDeviceName(pulled.devicePath());
        port.open();
        pulled.hangUpNow();
        // Waited for without the event loop, which would see the hang-up first.
        for (int i = 0; i < 1000 && !pulled.hungUp(); ++i)
            std::this_thread::sleep_for(10ms);
        QVERIFY(pulled.hungUp());
        // One pass of the event loop: the port's notifier reports the
        // hang-up, and the close it asks for may wait for the next pass.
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
        QtSerialPort port;
        QCOMPARE(errorOf([&] { port.writeByte(0x40); }), std::string(kClosedPortText));
        QCOMPARE(errorOf([&] { port.readByte(); }), std::string(kClosedPortText));
    }

    void nameCannotChangeWhileOpen() {
        VirtualCartridge cartridge;
        cartridge.start();
        QtSerialPort port;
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
        QtSerialPort lister;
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
            QtSerialPort port;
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
        QtSerialPort port;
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
