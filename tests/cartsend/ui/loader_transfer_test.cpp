// Transfers through the window to the virtual cartridge on a pseudo-terminal.

#include "cartsend/serial/terminal_serial_port.h"
#include "cartsend/ui/loader_window.h"
#include "observed_port.h"
#include "scripted_prompts.h"
#include "tests/support/cartsend_fixtures.h"
#include "tests/support/drops.h"
#include "tests/support/virtual_cartridge.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace cartsend;
using namespace cartsend::testing;
using desktop::testing::drag;
using desktop::testing::urls;

namespace {

// What the window shows at one moment of a transfer.
struct Controls {
    bool file = false;
    bool about = false;
    bool send = false;
    bool path = false;
    bool devices = false;
    bool gaugeVisible = false;
    QString caption;

    bool anyEnabled() const { return file || about || send || path || devices; }
    bool allEnabled() const { return file && about && send && path && devices; }
};

QByteArray pattern(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return data;
}

QByteArray onTheLine(const QByteArray& file) {
    QByteArray line;
    for (char byte : file)
        line += '\x40' + QByteArray(1, byte);
    return line + '\x79';
}

// The program with its real port opened on a virtual cartridge: the
// cartridge is the one device present and the one remembered, and `file`
// is the path in the settings.
struct Loader {
    explicit Loader(const QByteArray& file, CartridgeFaults faults = {}, int readTimeoutMs = 1000)
        : cartridge(std::move(faults)), port(readTimeoutMs), observed(port) {
        cartridge.start();
        filePath = writeFile(dir, u"game.bin"_s, file);
        settingsPath = dir.filePath(u"cartsend.ini"_s);
        useDevice(QString::fromStdString(cartridge.devicePath()));
        window = std::make_unique<LoaderWindow>(SettingsLocation(settingsPath), observed, prompts);
    }

    // Makes `device` the one present and remembered; before start().
    void useDevice(const QString& device) {
        observed.devices = {device.toStdString()};
        if (!writeFile(settingsPath,
                       "[User]\nFilePath=" + filePath.toUtf8() + "\nComPort=" + device.toUtf8() + '\n'))
            qFatal("cannot write the settings");
    }

    [[nodiscard]] bool start() {
        window->show();
        return QTest::qWaitForWindowActive(window.get()) && QTest::qWaitFor([this] { return port.isOpen(); });
    }

    template <class T>
    T* child(const char* name) const {
        return window->findChild<T*>(QLatin1String(name));
    }
    QPushButton* send() const { return child<QPushButton>("BitBtn1"); }
    QProgressBar* gauge() const { return child<QProgressBar>("Gauge1"); }
    QComboBox* devices() const { return child<QComboBox>("ComboBox1"); }

    // Opens the device list and picks the entry with the keyboard.
    void pickFromList(int index) const {
        devices()->showPopup();
        QAbstractItemView* view = devices()->view();
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }

    Controls controls() const {
        return {child<QAction>("OPEN1")->isEnabled(),
                child<QAction>("About1")->isEnabled(),
                send()->isEnabled(),
                child<QLineEdit>("file_path")->isEnabled(),
                devices()->isEnabled(),
                gauge()->isVisible(),
                send()->text()};
    }

    QByteArray settings() const { return readFile(settingsPath); }

    QTemporaryDir dir;
    QString settingsPath;
    QString filePath;
    VirtualCartridge cartridge;
    TerminalSerialPort port;
    ObservedPort observed;
    ScriptedPrompts prompts;
    std::unique_ptr<LoaderWindow> window;
};

}  // namespace

class LoaderTransferTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fileArrivesByteExact();
    void echoMismatchShowsUntilTheEnd_data();
    void echoMismatchShowsUntilTheEnd();
    void mismatchesAreToldOnceAfterTheEnd_data();
    void mismatchesAreToldOnceAfterTheEnd();
    void failedTransferLeavesWindowUsable_data();
    void failedTransferLeavesWindowUsable();
    void repickingAfterHangUpReachesNewCartridge();
    void sendAfterHangUpOpensTheDeviceAgain_data();
    void sendAfterHangUpOpensTheDeviceAgain();
    void gaugeEndsAtTheSizesValue_data();
    void gaugeEndsAtTheSizesValue();
    void fileChangedDuringTransferIsToldAfterTheEnd();
    void deviceNameWithNulIsRefusedUnopened();
    void closingDuringTransfer_data();
    void closingDuringTransfer();
    void closeIsSeenWithinThePumpInterval();
    void eventsArePumpedAtLeastEvery20Ms();
    void dropRefusedDuringTransfer();
    void hostileLockPathIsToldInABox_data();
    void hostileLockPathIsToldInABox();
    void closeDuringTransferWithUnreadableSettings();
};

void LoaderTransferTest::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(u"Korvane"_s);
}

void LoaderTransferTest::fileArrivesByteExact() {
    const QByteArray file = pattern(300);
    Loader loader(file);
    QVERIFY(loader.start());
    QCOMPARE(loader.prompts.messages.size(), 0);

    QList<Controls> during;
    loader.observed.beforeWrite = [&] { during << loader.controls(); };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QVERIFY(loader.cartridge.waitForEnd(10s));
    QCOMPARE(bytes(loader.cartridge.payload()), file);
    QCOMPARE(bytes(loader.cartridge.line()), onTheLine(file));
    QVERIFY(!loader.cartridge.sentBeforeEcho());
    QCOMPARE(loader.prompts.messages.size(), 0);

    QCOMPARE(during.size(), 2 * file.size() + 1);
    for (const Controls& state : std::as_const(during)) {
        QVERIFY(!state.anyEnabled());
        QVERIFY(state.gaugeVisible);
        QCOMPARE(state.caption, u"DOWNLOADING..."_s);
    }
    const Controls after = loader.controls();
    QVERIFY(after.allEnabled());
    QCOMPARE(after.caption, u"SEND"_s);
    QVERIFY(after.gaugeVisible);
    QCOMPARE(loader.gauge()->value(), 100);
}

void LoaderTransferTest::echoMismatchShowsUntilTheEnd_data() {
    QTest::addColumn<int>("corrupted");
    QTest::newRow("first byte") << 0;
    QTest::newRow("middle byte") << 5;
}

void LoaderTransferTest::echoMismatchShowsUntilTheEnd() {
    QFETCH(int, corrupted);
    const QByteArray file = pattern(12);
    CartridgeFaults faults;
    faults.corruptEchoes = {std::size_t(corrupted)};
    Loader loader(file, faults);
    QVERIFY(loader.start());

    QStringList captions;
    loader.observed.beforeWrite = [&] { captions << loader.send()->text(); };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    // The transfer goes on to the end.
    QVERIFY(loader.cartridge.waitForEnd(10s));
    QCOMPARE(bytes(loader.cartridge.payload()), file);
    const qsizetype cleanWrites = 2 * (corrupted + 1);
    QCOMPARE(captions.size(), 2 * file.size() + 1);
    QCOMPARE(captions.count(u"DOWNLOADING..."_s), cleanWrites);
    QCOMPARE(captions.mid(cleanWrites), QStringList(captions.size() - cleanWrites, u"VERIFY ERROR"_s));
    QCOMPARE(loader.send()->text(), u"SEND"_s);
    QCOMPARE(loader.prompts.messages.size(), 1);  // the outcome, after the end
}

void LoaderTransferTest::mismatchesAreToldOnceAfterTheEnd_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("corrupted");
    QTest::addColumn<QString>("text");
    // The file's byte n is (37n + 11) & 0xFF; a corrupted echo is its complement.
    QTest::newRow("one, the first") << 12 << QList<int>{0}
                                    << u"VERIFY ERROR: 1 of 12 bytes came back different.\n"
                                       u"It was byte 0 (sent 0x0B, received 0xF4)."_s;
    QTest::newRow("three, the first at 291") << 300 << QList<int>{291, 295, 299}
                                             << u"VERIFY ERROR: 3 of 300 bytes came back different.\n"
                                                u"The first was byte 291 (sent 0x1A, received 0xE5)."_s;
    QTest::newRow("every byte of a one-byte file") << 1 << QList<int>{0}
                                                   << u"VERIFY ERROR: 1 of 1 byte came back different.\n"
                                                      u"It was byte 0 (sent 0x0B, received 0xF4)."_s;
}

// Once the transfer has ended as always (end byte sent, "SEND" back, the
// controls unlocked), one warning box says how many bytes differed and
// where the first one was; nothing is shown while the transfer runs.
void LoaderTransferTest::mismatchesAreToldOnceAfterTheEnd() {
    QFETCH(int, size);
    QFETCH(QList<int>, corrupted);
    QFETCH(QString, text);
    const QByteArray file = pattern(size);
    CartridgeFaults faults;
    for (int offset : std::as_const(corrupted))
        faults.corruptEchoes.insert(std::size_t(offset));
    Loader loader(file, faults);
    QVERIFY(loader.start());

    qsizetype boxesDuring = 0;
    loader.observed.beforeWrite = [&] { boxesDuring += loader.prompts.messages.size(); };
    bool endedBeforeBox = false;
    Controls atBox;
    loader.prompts.onMessage = [&](const ShownMessage&) {
        endedBeforeBox = loader.cartridge.waitForEnd(5s);
        atBox = loader.controls();
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(boxesDuring, 0);
    QCOMPARE(loader.prompts.messages.size(), 1);
    const ShownMessage& shown = loader.prompts.messages[0];
    QCOMPARE(shown.icon, MessageIcon::Warning);
    QCOMPARE(shown.title, u"Korvane"_s);
    QCOMPARE(shown.text, text);
    QVERIFY(endedBeforeBox);
    QCOMPARE(bytes(loader.cartridge.line()), onTheLine(file));
    QVERIFY(atBox.allEnabled());
    QCOMPARE(atBox.caption, u"SEND"_s);
}

void LoaderTransferTest::failedTransferLeavesWindowUsable_data() {
    QTest::addColumn<bool>("hangUp");  // else the cartridge falls silent
    QTest::newRow("cartridge silent") << false;
    QTest::newRow("line hung up") << true;
}

void LoaderTransferTest::failedTransferLeavesWindowUsable() {
    QFETCH(bool, hangUp);
    CartridgeFaults faults;
    if (hangUp)
        faults.hangUpAt = 3;
    else
        faults.silentFrom = 3;
    Loader loader(pattern(20), faults, 200);
    QVERIFY(loader.start());

    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QCOMPARE(loader.prompts.messages.size(), 1);
    const ShownMessage& shown = loader.prompts.messages[0];
    QCOMPARE(shown.title, u"Korvane"_s);
    QCOMPARE(shown.icon, MessageIcon::Error);
    // The port's text first, then the device and where the transfer stopped:
    // bytes 0 to 2 were echoed.
    const QString device = QString::fromStdString(loader.cartridge.devicePath());
    const QString stopped =
        u"\rThe transfer stopped at byte 3 of 20; the cartridge holds part of the file: reset it before "
        u"sending again."_s;
    if (hangUp) {
        QCOMPARE(shown.text, u"Input/output error."_s);
        QCOMPARE(shown.detail, u"The line to "_s + device + u" was lost during the send."_s + stopped);
    } else {
        QCOMPARE(shown.text, u"Timeout."_s);
        QCOMPARE(shown.detail, device + u" gave no echo in time."_s + stopped);
    }
    QVERIFY(!loader.cartridge.ended());

    const Controls after = loader.controls();
    QVERIFY(after.allEnabled());
    QCOMPARE(after.caption, u"SEND"_s);
    // The window still answers its commands.
    QMenuBar* bar = loader.window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(loader.child<QAction>("OPEN1")).center());
    QCOMPARE(loader.prompts.fileQuestions.size(), 1);
}

// The adapter is pulled and plugged in again under the same name (here a
// link, as the system's by-id names are, pointed at a new cartridge):
// picking the entry shown opens it again, and the next SEND arrives whole.
void LoaderTransferTest::repickingAfterHangUpReachesNewCartridge() {
    const QByteArray file = pattern(300);
    Loader loader(file);
    const std::filesystem::path link = loader.dir.filePath(u"cartridge"_s).toStdString();
    std::filesystem::create_symlink(loader.cartridge.devicePath(), link);
    loader.useDevice(QString::fromStdString(link.string()));
    QVERIFY(loader.start());
    QCOMPARE(loader.prompts.messages.size(), 0);

    loader.cartridge.hangUpNow();
    QTRY_VERIFY(loader.cartridge.hungUp());
    // Pulled out, the adapter's name goes too. Without this, a SEND that
    // opens the name again could reach whichever pseudo-terminal took the
    // number since.
    std::filesystem::remove(link);
    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QCOMPARE(loader.prompts.messages.size(), 1);  // the failure, once
    QVERIFY(!loader.port.isOpen());

    VirtualCartridge replugged;
    replugged.start();
    const std::filesystem::path newLink = link.string() + ".new";
    std::filesystem::create_symlink(replugged.devicePath(), newLink);
    std::filesystem::rename(newLink, link);

    loader.pickFromList(0);
    QVERIFY(loader.port.isOpen());
    QCOMPARE(loader.port.deviceName(), link.string());
    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QVERIFY(replugged.waitForEnd(10s));
    QCOMPARE(bytes(replugged.line()), onTheLine(file));
    QCOMPARE(loader.prompts.messages.size(), 1);
    QCOMPARE(loader.send()->text(), u"SEND"_s);
}

void LoaderTransferTest::sendAfterHangUpOpensTheDeviceAgain_data() {
    QTest::addColumn<bool>("replugged");
    QTest::newRow("plugged in again") << true;
    QTest::newRow("still missing") << false;
}

// The line hangs up in the middle of a transfer. The next SEND, without the
// list touched, opens the same name again: an adapter plugged in again
// (here the link pointed at a new cartridge) gets the whole file, a missing
// one is told as a device that cannot be opened.
void LoaderTransferTest::sendAfterHangUpOpensTheDeviceAgain() {
    QFETCH(bool, replugged);
    const QByteArray file = pattern(300);
    CartridgeFaults faults;
    faults.hangUpAt = 100;
    Loader loader(file, faults);
    const std::filesystem::path link = loader.dir.filePath(u"cartridge"_s).toStdString();
    std::filesystem::create_symlink(loader.cartridge.devicePath(), link);
    loader.useDevice(QString::fromStdString(link.string()));
    QVERIFY(loader.start());

    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QVERIFY(loader.cartridge.hungUp());
    QCOMPARE(loader.prompts.messages.size(), 1);
    QVERIFY(!loader.port.isOpen());

    VirtualCartridge pluggedIn;
    pluggedIn.start();
    const std::filesystem::path newLink = link.string() + ".new";
    const std::string target =
        replugged ? pluggedIn.devicePath() : loader.dir.filePath(u"unplugged"_s).toStdString();
    std::filesystem::create_symlink(target, newLink);
    std::filesystem::rename(newLink, link);
    loader.prompts.messages.clear();

    QTest::mouseClick(loader.send(), Qt::LeftButton);
    if (replugged) {
        QVERIFY(pluggedIn.waitForEnd(10s));
        QCOMPARE(bytes(pluggedIn.line()), onTheLine(file));
        QCOMPARE(loader.prompts.messages.size(), 0);
        QVERIFY(loader.port.isOpen());
    } else {
        QCOMPARE(loader.prompts.texts(), QStringList{u"No such file or directory."_s});
        QCOMPARE(loader.prompts.details(),
                 QStringList{QString::fromStdString(link) + u" could not be opened."_s});
        QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Error);
        QVERIFY(!loader.port.isOpen());
    }
    QCOMPARE(loader.port.deviceName(), link.string());
    QCOMPARE(loader.send()->text(), u"SEND"_s);
    QVERIFY(loader.controls().allEnabled());
}

void LoaderTransferTest::gaugeEndsAtTheSizesValue_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("last");
    // clang-format off
    QTest::newRow("1 byte")     << 1    << 1;
    QTest::newRow("2 bytes")    << 2    << 51;
    QTest::newRow("50 bytes")   << 50   << 99;
    QTest::newRow("1000 bytes") << 1000 << 100;
    // clang-format on
}

// The bar goes from 1 for the first byte to 1 + 100 (S - 1) div S for the
// last, never backwards and never past 100.
void LoaderTransferTest::gaugeEndsAtTheSizesValue() {
    QFETCH(int, size);
    QFETCH(int, last);
    const QByteArray file = pattern(size);
    Loader loader(file);
    QVERIFY(loader.start());
    loader.window->setPumpInterval(0);

    QList<int> values;  // before each data byte's command byte, and the end byte
    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (writes++ % 2 == 0)
            values << loader.gauge()->value();
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QVERIFY(loader.cartridge.waitForEnd(10s));
    QCOMPARE(bytes(loader.cartridge.payload()), file);
    QCOMPARE(values.size(), size + 1);
    QCOMPARE(values.value(1), 1);  // after the first byte
    QCOMPARE(values.last(), last);
    for (qsizetype i = 2; i < values.size(); ++i)
        QVERIFY(values[i] >= values[i - 1] && values[i] <= 100);
    QCOMPARE(loader.gauge()->value(), last);
    QCOMPARE(loader.prompts.messages.size(), 0);
}

// The cartridge gets the file as read when SEND was pressed; once the
// transfer has ended, a warning says the file changed meanwhile.
void LoaderTransferTest::fileChangedDuringTransferIsToldAfterTheEnd() {
    const QByteArray file = pattern(200);
    Loader loader(file);
    const std::string path = QFile::encodeName(loader.filePath).toStdString();
    // File times move in steps of a clock tick: an old time makes a rewrite
    // within the same tick show all the same.
    const timespec old[2] = {{946684800, 0}, {946684800, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    QVERIFY(loader.start());

    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 40)
            QVERIFY(writeFile(loader.filePath, QByteArray(200, 'N')));
    };
    Controls atBox;
    loader.prompts.onMessage = [&](const ShownMessage&) { atBox = loader.controls(); };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QVERIFY(loader.cartridge.waitForEnd(10s));
    QCOMPARE(bytes(loader.cartridge.line()), onTheLine(file));
    QCOMPARE(loader.prompts.messages.size(), 1);
    const ShownMessage& shown = loader.prompts.messages[0];
    QCOMPARE(shown.icon, MessageIcon::Warning);
    QCOMPARE(shown.title, u"Korvane"_s);
    QCOMPARE(shown.text,
             u"The file changed during the transfer; the cartridge holds the version read at the start."_s);
    QVERIFY(atBox.allEnabled());
    QCOMPARE(atBox.caption, u"SEND"_s);
}

// Only a settings file can give a name with a NUL byte: the system would
// open the name before it, and the lock file would outlive the run.
void LoaderTransferTest::deviceNameWithNulIsRefusedUnopened() {
    Loader loader(pattern(10));
    const QString device = QString::fromStdString(loader.cartridge.devicePath());
    loader.useDevice(device + QChar(u'\0') + u"x"_s);
    loader.window->show();
    QVERIFY(QTest::qWaitForWindowActive(loader.window.get()));
    QTRY_COMPARE(loader.prompts.messages.size(), 1);

    QCOMPARE(loader.prompts.texts(), QStringList{u"The device name contains a NUL byte."_s});
    QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Error);
    QVERIFY(!loader.port.isOpen());
    QString lockName = device.mid(5);  // below /dev/
    QVERIFY(!QFile::exists(qEnvironmentVariable("CARTSEND_LOCK_DIR", u"/var/lock"_s) + u"/LCK.."_s +
                           lockName.replace(u'/', u'_')));
    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QCOMPARE(loader.prompts.texts().last(), u"Can't perform this operation on a closed port."_s);
    QVERIFY(loader.cartridge.line().empty());
}

void LoaderTransferTest::closingDuringTransfer_data() {
    QTest::addColumn<bool>("stop");  // the answer: Yes, stop and close
    QTest::newRow("No: the transfer goes on") << false;
    QTest::newRow("Yes: stops after the byte in flight") << true;
}

// The user closes the window at the 10th data byte; the close is seen at the
// next pump, after that byte's echo.
void LoaderTransferTest::closingDuringTransfer() {
    QFETCH(bool, stop);
    const QByteArray file = pattern(200);
    Loader loader(file);
    const QByteArray settingsBefore = loader.settings();
    QVERIFY(loader.start());
    QSignalSpy finished(loader.window.get(), &LoaderWindow::finished);
    loader.window->setPumpInterval(0);
    loader.prompts.questionAnswers = {stop};

    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 20)
            QMetaObject::invokeMethod(
                loader.window.get(), [&loader] { loader.window->close(); }, Qt::QueuedConnection);
    };
    std::size_t receivedAtQuestion = 0;
    QByteArray settingsAtQuestion;
    loader.prompts.onQuestion = [&](const AskedQuestion&) {
        receivedAtQuestion = loader.cartridge.payload().size();
        settingsAtQuestion = loader.settings();
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(loader.prompts.questions.size(), 1);
    QCOMPARE(loader.prompts.questions[0].title, u"Korvane"_s);
    QCOMPARE(loader.prompts.questions[0].text, u"A transfer is running. Stop it and close the window?"_s);
    QCOMPARE(receivedAtQuestion, std::size_t(10));
    QCOMPARE(settingsAtQuestion, settingsBefore);  // nothing done before the answer
    QCOMPARE(loader.prompts.messages.size(), 0);
    if (!stop) {
        // Untouched: the whole file, every echo matched, the window open.
        QVERIFY(loader.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(loader.cartridge.line()), onTheLine(file));
        QVERIFY(!loader.cartridge.sentBeforeEcho());
        QVERIFY(loader.window->isVisible());
        QVERIFY(loader.port.isOpen());
        QVERIFY(loader.controls().allEnabled());
        QCOMPARE(loader.send()->text(), u"SEND"_s);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(loader.settings(), settingsBefore);
        // Without a transfer the window closes at once.
        QVERIFY(loader.window->close());
        QCOMPARE(loader.prompts.questions.size(), 1);
    } else {
        // The 10 bytes echoed went out and nothing more, no end byte.
        QCOMPARE(bytes(loader.cartridge.line()), onTheLine(file.left(10)).chopped(1));
        QVERIFY(!loader.cartridge.ended());
        QVERIFY(!loader.window->isVisible());
        QVERIFY(!loader.port.isOpen());
    }
    QCOMPARE(loader.prompts.messages.size(), 0);
    QCOMPARE(loader.settings(), "[User]\nFilePath=" + loader.filePath.toUtf8() + "\nComPort=" +
                                    QByteArray::fromStdString(loader.cartridge.devicePath()) + '\n');
    QCOMPARE(finished.size(), 1);
}

// By default the window handles its events every 20 ms of a transfer, not
// at every byte; a paced line moves fewer than 80 bytes in that time.
void LoaderTransferTest::closeIsSeenWithinThePumpInterval() {
    const QByteArray file = pattern(4000);
    Loader loader(file, CartridgeFaults{{}, {}, {}, true});
    QVERIFY(loader.start());
    loader.prompts.questionAnswers = {true};

    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 20)
            QMetaObject::invokeMethod(
                loader.window.get(), [&loader] { loader.window->close(); }, Qt::QueuedConnection);
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(loader.prompts.questions.size(), 1);
    QCOMPARE(loader.prompts.messages.size(), 0);
    QVERIFY(!loader.cartridge.ended());
    QVERIFY(loader.cartridge.payload().size() >= 10);
    QVERIFY2(loader.cartridge.payload().size() < 1000,
             qPrintable(QString::number(loader.cartridge.payload().size())));
}

namespace {

// Notes each time the event loop hands it its posted event, and posts the
// next: the moments the window let its events be handled.
class PumpClock : public QObject {
public:
    void start() {
        m_clock.start();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    QList<qint64> pumps;  // ms since start()
    qint64 now() const { return m_clock.elapsed(); }

protected:
    void customEvent(QEvent*) override {
        pumps << m_clock.elapsed();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

private:
    QElapsedTimer m_clock;
};

}  // namespace

// During a transfer at line speed the window handles its events at least
// every 20 ms: after a pump, each byte that starts within 20 ms of it may go
// out without another, the first one later has one before it.
void LoaderTransferTest::eventsArePumpedAtLeastEvery20Ms() {
    const QByteArray file = pattern(3000);
    Loader loader(file, CartridgeFaults{{}, {}, {}, true});
    QVERIFY(loader.start());

    PumpClock clock;
    QList<qint64> bytesStarted;  // ms, at each command byte
    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (writes++ == 0)
            clock.start();
        else if (writes % 2 == 1)
            bytesStarted << clock.now();
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QVERIFY(loader.cartridge.waitForEnd(10s));

    // Slack for the scheduler between the pump's decision and the byte.
    constexpr qint64 kSlackMs = 30;
    QVERIFY2(clock.pumps.size() > 5, qPrintable(QString::number(clock.pumps.size())));
    qsizetype next = 0;
    qint64 lastPump = 0;
    for (const qint64 started : std::as_const(bytesStarted)) {
        while (next < clock.pumps.size() && clock.pumps[next] <= started)
            lastPump = clock.pumps[next++];
        QVERIFY2(started - lastPump <= 20 + kSlackMs,
                 qPrintable(u"a byte started %1 ms after the last pump"_s.arg(started - lastPump)));
    }
}

void LoaderTransferTest::dropRefusedDuringTransfer() {
    const QByteArray file = pattern(40);
    Loader loader(file);
    QVERIFY(loader.start());
    const QString other = writeFile(loader.dir, u"other.bin"_s, "B"_ba);
    const auto data = urls({QUrl::fromLocalFile(other)});
    auto* path = loader.child<QLineEdit>("file_path");

    QList<Qt::DropAction> answers;
    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 10) {
            answers << drag(*loader.window, *data, false) << drag(*loader.window, *data, true);
            answers << drag(*path, *data, true);
        }
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(answers, QList<Qt::DropAction>(3, Qt::IgnoreAction));
    QVERIFY(loader.cartridge.waitForEnd(10s));
    QCOMPARE(bytes(loader.cartridge.payload()), file);  // the file that was in the field
    QCOMPARE(path->text(), loader.filePath);
    QCOMPARE(loader.prompts.messages.size(), 0);

    // Once the transfer is over, the same drop is taken.
    QCOMPARE(drag(*loader.window, *data, true), Qt::CopyAction);
    QCOMPARE(path->text(), other);
}

namespace {

// Where the port keeps the device's lock file: the test's own lock folder.
QString lockFileOf(const std::string& device) {
    QString name = QString::fromStdString(device).mid(5);  // below /dev/
    return qEnvironmentVariable("CARTSEND_LOCK_DIR", u"/var/lock"_s) + u"/LCK.."_s + name.replace(u'/', u'_');
}

enum class LockPath { Fifo, Folder, YoungEmptyFile };

}  // namespace

void LoaderTransferTest::hostileLockPathIsToldInABox_data() {
    QTest::addColumn<LockPath>("standing");
    QTest::addColumn<bool>("picked");  // else the remembered device at start-up
    QTest::addColumn<QString>("why");
    const QString notRegular = u"is not a regular file"_s;
    const QString young =
        u"names no live process but is less than 5 s old, so it may still be being written; "
        u"it counts as stale after that"_s;
    // clang-format off
    QTest::newRow("FIFO, start-up")        << LockPath::Fifo           << false << notRegular;
    QTest::newRow("FIFO, picked")          << LockPath::Fifo           << true  << notRegular;
    QTest::newRow("folder, start-up")      << LockPath::Folder         << false << notRegular;
    QTest::newRow("folder, picked")        << LockPath::Folder         << true  << notRegular;
    QTest::newRow("young empty, start-up") << LockPath::YoungEmptyFile << false << young;
    QTest::newRow("young empty, picked")   << LockPath::YoungEmptyFile << true  << young;
    // clang-format on
}

// Whatever another user left at the device's lock path: the box comes at
// once, the system's text and the lock file first, the device below; what
// stands there is left as it is, and the device is not opened.
void LoaderTransferTest::hostileLockPathIsToldInABox() {
    QFETCH(LockPath, standing);
    QFETCH(bool, picked);
    QFETCH(QString, why);
    Loader loader(pattern(10));
    const std::string device = loader.cartridge.devicePath();
    const QString lockFile = lockFileOf(device);
    const QByteArray lockPath = QFile::encodeName(lockFile);
    // The next row's pseudo-terminal may get the same number.
    const auto cleared = qScopeGuard([&] { ::remove(lockPath.constData()); });
    switch (standing) {
    case LockPath::Fifo: QCOMPARE(::mkfifo(lockPath.constData(), 0644), 0); break;
    case LockPath::Folder: QVERIFY(QDir().mkdir(lockFile)); break;
    case LockPath::YoungEmptyFile: QVERIFY(writeFile(lockFile, {})); break;
    }
    if (picked)  // a first run: nothing remembered, the user picks the cartridge
        QVERIFY(writeFile(loader.settingsPath, "[User]\nFilePath=" + loader.filePath.toUtf8() + '\n'));

    QElapsedTimer clock;
    clock.start();
    loader.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(loader.window.get()));
    if (picked) {
        QTest::qWait(50);
        QCOMPARE(loader.prompts.messages.size(), 0);
        clock.start();
        loader.pickFromList(0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(loader.prompts.messages.size(), 1, 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    const ShownMessage& shown = loader.prompts.messages[0];
    QCOMPARE(shown.icon, MessageIcon::Error);
    QCOMPARE(shown.text, u"Device or resource busy: the lock file "_s + lockFile + u' ' + why + u'.');
    QCOMPARE(shown.detail, QString::fromStdString(device) + u" could not be opened."_s);
    QVERIFY(!loader.port.isOpen());
    struct stat info {};
    QCOMPARE(::lstat(lockPath.constData(), &info), 0);
    switch (standing) {
    case LockPath::Fifo: QVERIFY(S_ISFIFO(info.st_mode)); break;
    case LockPath::Folder: QVERIFY(S_ISDIR(info.st_mode)); break;
    case LockPath::YoungEmptyFile: QVERIFY(S_ISREG(info.st_mode) && info.st_size == 0); break;
    }
    QCOMPARE(loader.devices()->currentText(), QString::fromStdString(device).mid(5));
}

// Closed during a transfer with a settings file that could not be read: the
// question first, then, on Yes, the box that says the file is left as it
// is; the file is not replaced and the program ends once.
void LoaderTransferTest::closeDuringTransferWithUnreadableSettings() {
    const QByteArray file = pattern(200);
    Loader loader(file);
    QVERIFY(loader.start());
    // Grown past what is read since the window read it: another program's
    // sections.
    const QByteArray large =
        loader.settings() + "[Other]\n" + QByteArray(70 * 1024, 'x').replace(0, 6, "Value=") + '\n';
    QVERIFY(writeFile(loader.settingsPath, large));
    QSignalSpy finished(loader.window.get(), &LoaderWindow::finished);
    loader.window->setPumpInterval(0);
    loader.prompts.questionAnswers = {true};
    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 20)
            QMetaObject::invokeMethod(
                loader.window.get(), [&loader] { loader.window->close(); }, Qt::QueuedConnection);
    };
    QStringList order;
    loader.prompts.onQuestion = [&](const AskedQuestion& asked) { order << asked.text; };
    loader.prompts.onMessage = [&](const ShownMessage& shown) { order << shown.text; };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(order, (QStringList{u"A transfer is running. Stop it and close the window?"_s,
                                 u"The settings were not saved: "_s + loader.settingsPath +
                                     u" could not be read (larger than 64 KiB). It is left as it is."_s}));
    QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Error);
    QCOMPARE(loader.settings(), large);
    QVERIFY(!loader.cartridge.ended());
    QCOMPARE(bytes(loader.cartridge.line()), onTheLine(file.left(10)).chopped(1));
    QVERIFY(!loader.window->isVisible());
    QVERIFY(!loader.port.isOpen());
    QCOMPARE(finished.size(), 1);
}

QTEST_MAIN(LoaderTransferTest)
#include "loader_transfer_test.moc"
