// SIGINT, SIGTERM and SIGHUP end the window program with the device
// released: in the middle of an echo wait and of the start-up's open (in this
// process, the ending step recorded instead of taken), and the real program
// as a process.

#include "cartsend/ui/ending_signals.h"
#include "cartsend/serial/terminal_serial_port.h"
#include "cartsend/ui/loader_window.h"
#include "scripted_prompts.h"
#include "tests/support/cartsend_fixtures.h"
#include "tests/support/virtual_cartridge.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace cartsend;
using namespace cartsend::testing;

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the port keeps the device's lock file (run_with_own_home.sh gives
// every test a lock folder of its own).
QString lockFileOf(const std::string& device) {
    QString name = QString::fromStdString(device).mid(5);  // below /dev/
    return qEnvironmentVariable("CARTSEND_LOCK_DIR", u"/var/lock"_s) + u"/LCK.."_s + name.replace(u'/', u'_');
}

// What the port and its lock file were when the program would have ended.
struct Ending {
    int signal = 0;
    bool portOpen = true;
    bool lockFilePresent = true;
    qint64 afterMs = 0;  // since the signal was sent
};

// The window on a virtual cartridge, its boxes behind EndingSignals.
struct SignalledLoader {
    explicit SignalledLoader(CartridgeFaults faults) : cartridge(std::move(faults)), port(5000) {
        cartridge.start();
        const QString file = writeFile(dir, u"game.bin"_s, QByteArray(100, 'x'));
        settingsPath = dir.filePath(u"cartsend.ini"_s);
        if (!writeFile(settingsPath, "[User]\nFilePath=" + file.toUtf8() + "\nComPort=" +
                                         QByteArray::fromStdString(cartridge.devicePath()) + '\n'))
            qFatal("cannot write the settings");
        ending = std::make_unique<EndingSignals>(port, boxes, [this](int signal) {
            ended = Ending{signal, port.isOpen(), QFile::exists(lockFileOf(cartridge.devicePath())),
                           msSinceSignal()};
        });
        port.setInterruptDescriptor(ending->descriptor());
        window = std::make_unique<LoaderWindow>(SettingsLocation(settingsPath), port, *ending);
    }

    // From any thread.
    void signalNow(int signal) {
        signalledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        ::kill(::getpid(), signal);
    }
    qint64 msSinceSignal() const {
        const std::chrono::steady_clock::duration at(signalledAt.load());
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch() - at)
            .count();
    }

    QTemporaryDir dir;
    QString settingsPath;
    VirtualCartridge cartridge;
    TerminalSerialPort port;
    ScriptedPrompts boxes;
    std::unique_ptr<EndingSignals> ending;
    std::unique_ptr<LoaderWindow> window;
    std::atomic<std::chrono::steady_clock::rep> signalledAt{0};
    std::optional<Ending> ended;
};

QString signalName(int signal) {
    return QString::fromLatin1(sigabbrev_np(signal));
}

}  // namespace

class EndingSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signalDuringAnEchoWait_data();
    void signalDuringAnEchoWait();
    void signalBeforeTheStartUpOpen();
    void ignoredSignalStaysIgnored();
    void programEndsWithTheDeviceReleased_data();
    void programEndsWithTheDeviceReleased();
};

// A signal ignored on entry would stay ignored in the window program and in
// the program started here: every test starts from the default actions.
void EndingSignalsTest::initTestCase() {
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
}

void EndingSignalsTest::signalDuringAnEchoWait_data() {
    QTest::addColumn<int>("signal");
    for (const int signal : kSignals)
        QTest::newRow(qPrintable(signalName(signal))) << signal;
}

// The cartridge falls silent at the 6th byte and the signal comes while the
// window waits for its echo, with 5 s left on the port's clock: the wait
// ends at once, the device is closed and its lock file gone before the
// program ends, and no box tells of a failed line.
void EndingSignalsTest::signalDuringAnEchoWait() {
    QFETCH(int, signal);
    CartridgeFaults faults;
    faults.silentFrom = 5;
    SignalledLoader loader(faults);
    loader.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(loader.window.get()));
    QTRY_VERIFY(loader.port.isOpen());
    QVERIFY(QFile::exists(lockFileOf(loader.cartridge.devicePath())));

    // Sent from the cartridge's side once byte 5 has arrived: the window
    // waits for its echo.
    loader.cartridge.setBeforeEcho([&](std::size_t index) {
        if (index == 5)
            loader.signalNow(signal);
    });
    loader.window->findChild<QPushButton*>(u"BitBtn1"_s)->click();

    QVERIFY(loader.ended);
    QCOMPARE(loader.ended->signal, signal);
    QVERIFY(!loader.ended->portOpen);
    QVERIFY(!loader.ended->lockFilePresent);
    QVERIFY2(loader.ended->afterMs < 1000, qPrintable(QString::number(loader.ended->afterMs)));
    QCOMPARE(loader.boxes.messages.size(), 0);
    QVERIFY(!loader.cartridge.ended());  // no end byte: the cartridge holds a part
    QCOMPARE(loader.ending->signalNumber(), signal);
}

// A signal noted before the start-up sequence opens the device: nothing is
// opened or locked, and no box says the open failed.
void EndingSignalsTest::signalBeforeTheStartUpOpen() {
    SignalledLoader loader(CartridgeFaults{});
    loader.signalNow(SIGTERM);
    loader.window->show();
    QTRY_VERIFY(loader.ended);
    QCOMPARE(loader.ended->signal, SIGTERM);
    QVERIFY(!loader.ended->portOpen);
    QVERIFY(!loader.ended->lockFilePresent);
    QCOMPARE(loader.boxes.messages.size(), 0);
    QTest::qWait(50);
    QVERIFY(!loader.port.isOpen());
    QVERIFY(!QFile::exists(lockFileOf(loader.cartridge.devicePath())));
}

// Started with nohup or as a background job: the signal the program was
// given ignored stays ignored.
void EndingSignalsTest::ignoredSignalStaysIgnored() {
    std::signal(SIGHUP, SIG_IGN);
    {
        TerminalSerialPort port;
        ScriptedPrompts boxes;
        const EndingSignals ending(port, boxes, [](int) {});
        struct sigaction now {};
        sigaction(SIGHUP, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_IGN);
        sigaction(SIGTERM, nullptr, &now);
        QVERIFY(now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_DFL);  // given back when it goes
    std::signal(SIGHUP, SIG_DFL);
}

void EndingSignalsTest::programEndsWithTheDeviceReleased_data() {
    QTest::addColumn<int>("signal");
    for (const int signal : kSignals)
        QTest::newRow(qPrintable(signalName(signal))) << signal;
}

// The real program, started with its settings file beside it (a copy in a
// folder of the test's: a program outside the installed folders keeps its
// settings there), opens the remembered cartridge and holds it; the signal
// ends it within a second, by the signal, with the lock file removed.
void EndingSignalsTest::programEndsWithTheDeviceReleased() {
    QFETCH(int, signal);
    VirtualCartridge cartridge;
    cartridge.start();
    QTemporaryDir dir;
    const QString program = dir.filePath(u"cartsend"_s);
    QVERIFY(QFile::copy(QStringLiteral(CARTSEND_WINDOW), program));
    QVERIFY(writeFile(dir.filePath(u"cartsend.ini"_s),
                      "[User]\nComPort=" + QByteArray::fromStdString(cartridge.devicePath()) + '\n'));
    const QString lockFile = lockFileOf(cartridge.devicePath());

    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(program, {});
    QVERIFY(window.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockFile), 20000);

    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(window.processId()), signal);
    QVERIFY(window.waitForFinished(1000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(window.exitStatus(), QProcess::CrashExit);  // ended by the signal
    QVERIFY(!QFile::exists(lockFile));
}

QTEST_MAIN(EndingSignalsTest)
#include "ending_signals_test.moc"
