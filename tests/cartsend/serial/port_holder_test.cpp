// Finding who holds a busy device: the process a lock file names, or a
// process with the device open, each named by its command.

#include "cartsend/serial/port_holder.h"
#include "tests/support/holding_process.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace cartsend;
using namespace cartsend::testing;
using namespace Qt::StringLiterals;

namespace {

// The process has exec'd its program and answers as `command`. The kernel
// names the new program a moment before it lays out its command line, so
// both are waited for.
bool runsAs(pid_t pid, const std::string& command) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream comm(folder + "/comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
    std::string program;
    std::getline(cmdline, program, '\0');
    return command.starts_with(name) && !name.empty() && !program.empty();
}

// Turns the result into one text, so that a failed comparison prints who was found.
std::string holderText(const std::optional<PortHolder>& holder) {
    return holder ? heldByText(*holder) : "nobody";
}

// A pseudo-terminal whose other side this process keeps, so that the
// device stays while processes come and go.
struct Terminal {
    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        // The other side can be opened only after grantpt and unlockpt. A failure ends the whole
        // run, since no test could go on without a device.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0)
            qFatal("no pseudo-terminal");
        device = name;
    }
    ~Terminal() { ::close(master); }
    int master = -1;
    std::string device;
};

}  // namespace

class PortHolderTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and rows, so each must use file names of its own.
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A skip here, in initTestCase, skips every test of the class.
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
    }

    // What a lock file's PID says; what a lock file holds is read by the
    // device lock's tests.
    void liveProcess_data() {
        QTest::addColumn<QString>("pid");  // "live", "self", "gone" or a number
        QTest::addColumn<bool>("alive");
        // clang-format off
        QTest::newRow("live process")       << "live" << true;
        QTest::newRow("this process")       << "self" << true;
        QTest::newRow("process that ended") << "gone" << false;
        QTest::newRow("no PID")             << "0"    << false;
        QTest::newRow("negative")           << "-1"   << false;
        // clang-format on
    }

    void liveProcess() {
        QFETCH(QString, pid);
        QFETCH(bool, alive);
        HoldingProcess live(sleepProgram());
        QTRY_VERIFY(runsAs(live.pid(), "sleep"));
        HoldingProcess gone(sleepProgram());
        const pid_t gonePid = gone.pid();
        gone.stop();
        const long asked = pid == "live"   ? live.pid()
                           : pid == "self" ? ::getpid()
                           : pid == "gone" ? gonePid
                                           : pid.toLong();
        const std::optional<PortHolder> holder = cartsend::liveProcess(asked);
        if (!alive) {
            QCOMPARE(holderText(holder), std::string("nobody"));
            return;
        }
        const std::string command =
            pid == "self" ? QCoreApplication::applicationFilePath().section('/', -1).toStdString() : "sleep";
        QCOMPARE(holderText(holder), "held by " + command + " (pid " + std::to_string(asked) + ")");
    }

    // The kernel keeps 15 characters of a command's name; the holder is
    // named in full.
    void longCommandNameIsWhole() {
        const std::string link = m_dir.filePath(QStringLiteral("sleep-for-a-long-while")).toStdString();
        std::filesystem::create_symlink(sleepProgram(), link);
        HoldingProcess holder(link);
        QTRY_VERIFY(runsAs(holder.pid(), "sleep-for-a-long-while"));
        QCOMPARE(holderText(cartsend::liveProcess(holder.pid())),
                 "held by sleep-for-a-long-while (pid " + std::to_string(holder.pid()) + ")");
    }

    // Another process with the device open is found; this one, which has
    // it open too, never is.
    void processWithTheDeviceOpen() {
        Terminal terminal;
        // O_CLOEXEC keeps the descriptor from passing into the program the child runs, which would
        // otherwise hold the device whatever it was told to open.
        const int own = ::open(terminal.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(own >= 0);
        // The device is open at this point, but only here, in the process that asks.
        QCOMPARE(holderText(processHoldingDevice(terminal.device)), std::string("nobody"));

        HoldingProcess holder(sleepProgram(), terminal.device);
        QTRY_VERIFY(runsAs(holder.pid(), "sleep"));
        QTRY_COMPARE(holderText(processHoldingDevice(terminal.device)),
                     "held by sleep (pid " + std::to_string(holder.pid()) + ")");
        // A different terminal is not held by it.
        Terminal other;
        // The holder is still running, so this shows that the lookup compares the device and does
        // not take just any terminal.
        QCOMPARE(holderText(processHoldingDevice(other.device)), std::string("nobody"));

        holder.stop();
        // Not retried, so stop() must not return before the process has let go of the device. The
        // descriptor opened above is still open and still does not count.
        QCOMPARE(holderText(processHoldingDevice(terminal.device)), std::string("nobody"));
        ::close(own);
    }
};

QTEST_GUILESS_MAIN(PortHolderTest)
#include "port_holder_test.moc"
