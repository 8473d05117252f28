// Transfers through the window to the virtual cartridge on a pseudo-terminal.

#include "cartsend/ui/loader_window.h"
#include "cartsend/upload/qt_serial_port.h"
#include "observed_port.h"
#include "scripted_prompts.h"
#include "tests/support/cartsend_fixtures.h"
#include "tests/support/virtual_cartridge.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace cartsend;
using namespace cartsend::testing;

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

QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return data;
}

QByteArray onTheLine(const QByteArray& file)
{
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
        : cartridge(std::move(faults)), port(readTimeoutMs), observed(port)
    {
        cartridge.start();
        observed.devices = {cartridge.devicePath()};
        filePath = writeFile(dir, u"game.bin"_s, file);
        settingsPath = writeFile(dir, u"cartsend.ini"_s,
                                 "[User]\nFilePath=" + filePath.toUtf8() + "\nComPort=" +
                                     QByteArray::fromStdString(cartridge.devicePath()) + '\n');
        window = std::make_unique<LoaderWindow>(settingsPath, observed, prompts);
    }

    [[nodiscard]] bool start()
    {
        window->show();
        return QTest::qWaitForWindowActive(window.get()) && QTest::qWaitFor([this] { return port.isOpen(); });
    }

    template <class T>
    T* child(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    QPushButton* send() const { return child<QPushButton>("BitBtn1"); }
    QProgressBar* gauge() const { return child<QProgressBar>("Gauge1"); }

    Controls controls() const
    {
        return {child<QAction>("OPEN1")->isEnabled(),  child<QAction>("About1")->isEnabled(),
                send()->isEnabled(),                   child<QLineEdit>("file_path")->isEnabled(),
                child<QComboBox>("ComboBox1")->isEnabled(), gauge()->isVisible(),
                send()->text()};
    }

    QByteArray settings() const
    {
        return readFile(settingsPath);
    }

    QTemporaryDir dir;
    QString settingsPath;
    QString filePath;
    VirtualCartridge cartridge;
    QtSerialPort port;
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
    void failedTransferLeavesWindowUsable_data();
    void failedTransferLeavesWindowUsable();
    void closingDuringTransfer();
    void closeIsSeenWithinThePumpInterval();
};

void LoaderTransferTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(u"Korvane"_s);
}

void LoaderTransferTest::fileArrivesByteExact()
{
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

void LoaderTransferTest::echoMismatchShowsUntilTheEnd_data()
{
    QTest::addColumn<int>("corrupted");
    QTest::newRow("first byte") << 0;
    QTest::newRow("middle byte") << 5;
}

void LoaderTransferTest::echoMismatchShowsUntilTheEnd()
{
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
    QCOMPARE(loader.prompts.messages.size(), 0);
}

void LoaderTransferTest::failedTransferLeavesWindowUsable_data()
{
    QTest::addColumn<bool>("hangUp");  // else the cartridge falls silent
    QTest::newRow("cartridge silent") << false;
    QTest::newRow("line hung up") << true;
}

void LoaderTransferTest::failedTransferLeavesWindowUsable()
{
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
    if (!hangUp)
        QCOMPARE(shown.text, u"Timeout."_s);
    QVERIFY2(shown.text.size() > 1 && shown.text.endsWith('.'), qPrintable(shown.text));
    QVERIFY(!loader.cartridge.ended());

    const Controls after = loader.controls();
    QVERIFY(after.allEnabled());
    QCOMPARE(after.caption, u"SEND"_s);
    // The window still answers its commands.
    QMenuBar* bar = loader.window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(loader.child<QAction>("OPEN1")).center());
    QCOMPARE(loader.prompts.fileQuestions.size(), 1);
}

void LoaderTransferTest::closingDuringTransfer()
{
    const QByteArray file = pattern(200);
    Loader loader(file);
    QVERIFY(loader.start());
    QSignalSpy finished(loader.window.get(), &LoaderWindow::finished);
    loader.window->setPumpInterval(0);

    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 20)  // the user closes the window; it is seen at the next pump
            QMetaObject::invokeMethod(loader.window.get(), [&loader] { loader.window->close(); }, Qt::QueuedConnection);
    };
    bool closedBeforeBox = false;
    QByteArray settingsAtBox;
    qsizetype finishedAtBox = -1;
    loader.prompts.onMessage = [&](const ShownMessage&) {
        closedBeforeBox = !loader.port.isOpen() && !loader.window->isVisible();
        settingsAtBox = loader.settings();
        finishedAtBox = finished.size();
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(loader.prompts.texts(), QStringList{u"Can't perform this operation on a closed port."_s});
    QVERIFY(closedBeforeBox);
    QCOMPARE(settingsAtBox, "[User]\nFilePath=" + loader.filePath.toUtf8() + "\nComPort=" +
                                QByteArray::fromStdString(loader.cartridge.devicePath()) + '\n');
    // The program is told to end only once the transfer has unwound.
    QCOMPARE(finishedAtBox, 0);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!loader.cartridge.ended());
    QCOMPARE(loader.cartridge.payload().size(), std::size_t(10));
}

// By default the window handles its events every 20 ms of a transfer, not
// at every byte; a paced line moves fewer than 80 bytes in that time.
void LoaderTransferTest::closeIsSeenWithinThePumpInterval()
{
    const QByteArray file = pattern(4000);
    Loader loader(file, CartridgeFaults{{}, {}, {}, true});
    QVERIFY(loader.start());

    int writes = 0;
    loader.observed.beforeWrite = [&] {
        if (++writes == 20)
            QMetaObject::invokeMethod(loader.window.get(), [&loader] { loader.window->close(); }, Qt::QueuedConnection);
    };
    QTest::mouseClick(loader.send(), Qt::LeftButton);

    QCOMPARE(loader.prompts.texts(), QStringList{u"Can't perform this operation on a closed port."_s});
    QVERIFY(!loader.cartridge.ended());
    QVERIFY(loader.cartridge.payload().size() >= 10);
    QVERIFY2(loader.cartridge.payload().size() < 1000,
             qPrintable(QString::number(loader.cartridge.payload().size())));
}

QTEST_MAIN(LoaderTransferTest)
#include "loader_transfer_test.moc"
