// Finding who holds a busy device: the PID of its lock file, or a process
// with the device open, each named by its command.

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

std::string holderText(const std::optional<PortHolder>& holder) {
    return holder ? heldByText(*holder) : "nobody";
}

// A pseudo-terminal whose other side this process keeps, so that the
// device stays while processes come and go.
struct Terminal {
    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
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
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        if (sleepProgram().empty())
            QSKIP("no sleep program to stand for the holder");
    }

    void lockFileHolder_data() {
        QTest::addColumn<QByteArray>("content");  // $LIVE, $SELF and $GONE stand for PIDs
        QTest::addColumn<bool>("named");
        // clang-format off
        QTest::newRow("live process")           << "$LIVE\nsleep\nhost\n"_ba << true;
        QTest::newRow("PID padded with blanks") << "      $LIVE\n"_ba         << true;
        QTest::newRow("PID alone, no newline")  << "$LIVE"_ba                 << true;
        QTest::newRow("this process")           << "$SELF\ncartsend\nhost\n"_ba << false;
        QTest::newRow("process that ended")     << "$GONE\nsleep\nhost\n"_ba << false;
        QTest::newRow("not a number")           << "sleep\n$LIVE\n"_ba        << false;
        QTest::newRow("number and more")        << "$LIVE9x\n"_ba             << false;
        QTest::newRow("empty")                  << ""_ba                      << false;
        QTest::newRow("no such file")           << "<none>"_ba                << false;
        QTest::newRow("FIFO, no writer")        << "<fifo>"_ba                << false;
        QTest::newRow("folder")                 << "<folder>"_ba              << false;
        // clang-format on
    }

    void lockFileHolder() {
        QFETCH(QByteArray, content);
        QFETCH(bool, named);
        HoldingProcess live(sleepProgram());
        QTRY_VERIFY(runsAs(live.pid(), "sleep"));
        HoldingProcess gone(sleepProgram());
        const pid_t gonePid = gone.pid();
        gone.stop();
        content.replace("$LIVE", QByteArray::number(live.pid()))
            .replace("$SELF", QByteArray::number(::getpid()))
            .replace("$GONE", QByteArray::number(gonePid));
        const std::string path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())).toStdString();
        if (content == "<fifo>")
            QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        else if (content == "<folder>")
            QVERIFY(std::filesystem::create_directory(path));
        else if (content != "<none>")
            std::ofstream(path, std::ios::binary) << content.toStdString();

        const std::optional<PortHolder> holder = cartsend::lockFileHolder(path);
        if (!named) {
            QCOMPARE(holderText(holder), std::string("nobody"));
            return;
        }
        QCOMPARE(holderText(holder), "held by sleep (pid " + std::to_string(live.pid()) + ")");
    }

    // The kernel keeps 15 characters of a command's name; the holder is
    // named in full.
    void longCommandNameIsWhole() {
        const std::string link = m_dir.filePath(QStringLiteral("sleep-for-a-long-while")).toStdString();
        std::filesystem::create_symlink(sleepProgram(), link);
        HoldingProcess holder(link);
        QTRY_VERIFY(runsAs(holder.pid(), "sleep-for-a-long-while"));
        const std::string lock = m_dir.filePath(QStringLiteral("LCK..long")).toStdString();
        std::ofstream(lock) << holder.pid() << "\n";
        QCOMPARE(holderText(cartsend::lockFileHolder(lock)),
                 "held by sleep-for-a-long-while (pid " + std::to_string(holder.pid()) + ")");
    }

    // Another process with the device open is found; this one, which has
    // it open too, never is.
    void processWithTheDeviceOpen() {
        Terminal terminal;
        const int own = ::open(terminal.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(own >= 0);
        QCOMPARE(holderText(processHoldingDevice(terminal.device)), std::string("nobody"));

        HoldingProcess holder(sleepProgram(), terminal.device);
        QTRY_VERIFY(runsAs(holder.pid(), "sleep"));
        QTRY_COMPARE(holderText(processHoldingDevice(terminal.device)),
                     "held by sleep (pid " + std::to_string(holder.pid()) + ")");
        // A different terminal is not held by it.
        Terminal other;
        QCOMPARE(holderText(processHoldingDevice(other.device)), std::string("nobody"));

        holder.stop();
        QCOMPARE(holderText(processHoldingDevice(terminal.device)), std::string("nobody"));
        ::close(own);
    }
};

QTEST_GUILESS_MAIN(PortHolderTest)
#include "port_holder_test.moc"
