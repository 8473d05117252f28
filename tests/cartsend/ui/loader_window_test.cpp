/*
 * Drives a LoaderWindow with clicks, key presses and drags, while a scripted port and scripted
 * prompts take the place of the device and the boxes. A test first fills a Loader with devices,
 * failing opens and a settings file, then calls start() and acts on the window. What happened is
 * read from three places: the port's log, the recorded boxes and the settings file after close().
 * Log and boxes grow from the start-up on, so tests that judge a later action clear them just
 * before it. Settings written before start() are what the window restores; written later they
 * would come too late.
 */
#include "cartsend/ui/loader_window.h"
#include "cartsend/settings/ini_file.h"
#include "scripted_port.h"
#include "scripted_prompts.h"
#include "tests/support/cartsend_fixtures.h"
#include "tests/support/drops.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <cmath>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace cartsend;
using namespace cartsend::testing;
using desktop::testing::drag;
using desktop::testing::urls;

namespace {

// The reason a scripted open gives when it fails, without a full stop. The window adds the stop
// itself, so the expected box text is kNoDevice + '.' throughout.
const QString kNoDevice = u"No such file or directory"_s;

// One run of the program: its settings file in a folder of its own, a
// scripted port and scripted prompts.
struct Loader {
    // With no argument the settings lie in this Loader's own temporary folder. A path given
    // instead lets a second Loader read what a first one wrote. The body may use dir because dir
    // is declared before settingsPath and so is already built.
    explicit Loader(QString settings = {}) : settingsPath(std::move(settings)) {
        if (settingsPath.isEmpty())
            settingsPath = dir.filePath(u"cartsend.ini"_s);
        port.failingOpens[""] = kNoDevice.toStdString();
    }

    // Split from start() so that a test can look at the window before it is shown, or hand it a
    // start file. A test that sets location must do so before this call, since the value is read
    // here and nowhere later.
    void create() {
        window =
            std::make_unique<LoaderWindow>(location.value_or(SettingsLocation(settingsPath)), port, prompts);
    }

    // Shows the window and waits until its start-up sequence has run.
    [[nodiscard]] bool start() {
        // Keeps a window the test has already made and prepared, for example with setStartFile().
        if (!window)
            create();
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        // The first log entry, "list", stands for the whole sequence. That holds as long as the
        // sequence does not go back to the event loop halfway; if it did, tests that compare the
        // full log straight after start() would see only part of it.
        return QTest::qWaitFor([this] { return !port.log.isEmpty(); });
    }

    template <class T>
    T* child(const char* name) const {
        // Finds controls by object name at any depth. The names are therefore part of what the
        // tests rely on: rename one in the window and this gives null, which the callers here use
        // without a check.
        return window->findChild<T*>(QLatin1String(name));
    }
    QAction* action(const char* name) const { return child<QAction>(name); }
    QComboBox* devices() const { return child<QComboBox>("ComboBox1"); }
    QLineEdit* path() const { return child<QLineEdit>("file_path"); }
    QPushButton* send() const { return child<QPushButton>("BitBtn1"); }
    QProgressBar* gauge() const { return child<QProgressBar>("Gauge1"); }

    // Clicks a command on the menu bar, as the user does.
    void clickMenu(const char* name) const {
        QMenuBar* bar = window->menuBar();
        // The click goes to the middle of the command's rectangle on the bar, so the bar must be
        // laid out and the command enabled. Calling trigger() on the action would skip both
        // conditions.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action(name)).center());
    }

    // Opens the list and picks the entry with the keyboard, as the user does.
    void pickFromList(int index) const {
        // Opening the list makes the window read the devices again, so index counts in the fresh
        // list, and a "list" entry goes into the log. Return in the open list also counts as a
        // choice when the entry is the one already shown, which an arrow key on the closed box
        // cannot do.
        devices()->showPopup();
        QAbstractItemView* view = devices()->view();
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }

    QStringList items() const {
        QStringList names;
        // Reads the data behind each entry, the full device path, not the shorter text on display.
        // An entry shown as ttyS0 comes back as /dev/ttyS0.
        for (int i = 0; i < devices()->count(); ++i)
            names << devices()->itemData(i).toString();
        return names;
    }

    // QVERIFY leaves the function it stands in with a plain return, which is why this helper
    // returns void. A failed write is recorded as a failure of the running test.
    void writeSettings(const QByteArray& content) const { QVERIFY(writeFile(settingsPath, content)); }
    QByteArray settings() const { return readFile(settingsPath); }

    // The order of the members matters. The window is declared last and so destroyed first, while
    // the port and prompts it was built with still exist; the folder with the settings file goes
    // last.
    QTemporaryDir dir;
    QString settingsPath;
    std::optional<SettingsLocation> location;  // else settingsPath alone
    ScriptedPort port;
    ScriptedPrompts prompts;
    std::unique_ptr<LoaderWindow> window;
};

// The CR LF line ends are on purpose. A close that changes no value must give back these very
// bytes, as unkeepableFileIsRefused() checks, while a file the window makes anew has plain LF.
const QByteArray kEarlierRun = "[User]\r\nFilePath=/home/u/roms/mine.bin\r\nComPort=/dev/ttyUSB0\r\n"_ba;

}  // namespace

// Qt Test calls the private slots in the order declared, initTestCase() first. A slot named like a
// test with _data added fills that test's table, and the test then runs once per row. The pairing
// is by name alone, so rename both together.
class LoaderWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void layout_data();
    void layout();
    void windowAtStart();
    void gaugeDrawsNavyBarAndPercent();

    void startUp_data();
    void startUp();
    void startUpRunsOnce();

    void closeWritesBothKeysAlsoEmpty();
    void closeWritesOnlyAChosenDevice_data();
    void closeWritesOnlyAChosenDevice();
    void settingsSurviveRestart();
    void settingsInUserFolder();
    void unwritableSettingsStillCloses_data();
    void unwritableSettingsStillCloses();
    void unreadableSettingsAreLeftAsTheyAre_data();
    void unreadableSettingsAreLeftAsTheyAre();
    void unkeepableFileIsRefused_data();
    void unkeepableFileIsRefused();

    void fileCommand();
    void fileOnCommandLine_data();
    void fileOnCommandLine();
    void droppedFile_data();
    void droppedFile();
    void otherDropsAreIgnored_data();
    void otherDropsAreIgnored();
    void aboutBox();
    void userPicksDevice_data();
    void userPicksDevice();
    void repickingShownDevice_data();
    void repickingShownDevice();
    void entriesShowTheirDescription();
    void openingListRereadsDevices_data();
    void openingListRereadsDevices();

    void sendWithClosedPort_data();
    void sendWithClosedPort();
    void sendMissingFile_data();
    void sendMissingFile();
    void sendReopensALostPort_data();
    void sendReopensALostPort();
};

void LoaderWindowTest::initTestCase() {
    // As in the program: the window, not the last-window rule, ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // The window takes its title and the title of most boxes from this name, so it must be set
    // before a window exists. The box for a file that cannot be sent is the exception: its title
    // is "Error".
    QApplication::setApplicationName(u"Korvane"_s);
}

// The rows describe one design of 225 by 74 pixels. Bevel1 ends at 59 + 15 = 74, which is the
// bottom of the client area, and reaches across all 225 pixels. Gauge1 lies one pixel inside it
// above and below: 60 to 73 within 59 to 74. Change one of these numbers and the size check at the
// end of layout() has to follow.
void LoaderWindowTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("designed");  // at 96 dpi, in the client area
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(6, 2, 61, 19);
    QTest::newRow("file_path") << "file_path" << QRect(74, 2, 145, 19);
    QTest::newRow("BitBtn1") << "BitBtn1" << QRect(6, 30, 213, 21);
    QTest::newRow("Gauge1") << "Gauge1" << QRect(0, 60, 225, 13);
    QTest::newRow("Bevel1") << "Bevel1" << QRect(0, 59, 225, 15);
}

// At 96 dpi the controls stand where the design puts them; at any scale
// each lies inside the fixed client area, and no two overlap except the
// bevel that frames the bar.
void LoaderWindowTest::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, designed);
    Loader loader;
    loader.create();
    LoaderWindow& window = *loader.window;
    // The design is drawn for 96 dpi. At 144 dpi the scale is 1.5, so the path field of width 145
    // should be 217.5 wide; 217 and 218 both pass, as the checks allow one pixel for rounding.
    const double scale = window.logicalDpiX() / 96.0;
    QWidget* client = window.centralWidget();

    auto* control = window.findChild<QWidget*>(name);
    QVERIFY(control);
    // A direct child is required because geometry() is in the parent's coordinates. Only among
    // children of the same parent can the rectangles below be compared with each other and with
    // client->rect().
    QCOMPARE(control->parentWidget(), client);
    if (window.logicalDpiX() == 96)
        QCOMPARE(control->geometry(), designed);
    QVERIFY2(client->rect().contains(control->geometry()), qPrintable(name));
    // Scaled, not merely kept at the design's pixels.
    QVERIFY(std::abs(control->width() - designed.width() * scale) <= 1);
    QVERIFY(std::abs(control->height() - designed.height() * scale) <= 1);

    // Tests both orders, since the row may be about the bevel with the bar as the other control,
    // or the reverse.
    const auto framed = [](const QString& a, const QString& b) {
        return (a == u"Bevel1"_s && b == u"Gauge1"_s) || (a == u"Gauge1"_s && b == u"Bevel1"_s);
    };
    // Direct children only: a combo box or line edit may have inner widgets, whose geometry counts
    // from their own parent and would give false overlaps.
    for (const QWidget* other : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == control || framed(name, other->objectName()))
            continue;
        QVERIFY2(!control->geometry().intersects(other->geometry()),
                 qPrintable(name + u" overlaps "_s + other->objectName()));
    }
    if (name == u"Gauge1"_s)
        QVERIFY(window.findChild<QWidget*>(u"Bevel1"_s)->geometry().contains(control->geometry()));

    // The client area lies below the menu bar and is fixed.
    QVERIFY(std::abs(client->width() - 225 * scale) <= 1);
    QVERIFY(std::abs(client->height() - 74 * scale) <= 1);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // Menu bar and client area together make up the full height, so nothing else, such as a status
    // bar, may take up room.
    QCOMPARE(window.size().height(), window.menuBar()->sizeHint().height() + client->height());
}

void LoaderWindowTest::windowAtStart() {
    Loader loader;
    loader.port.devices = {"/dev/ttyUSB0"};
    // The remembered file matters for the last check: with an empty path field there would be no
    // text that Tab could select, and the check would prove nothing.
    loader.writeSettings(kEarlierRun);
    QVERIFY(loader.start());
    LoaderWindow& window = *loader.window;

    QCOMPARE(window.windowTitle(), u"Korvane"_s);
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // Two commands on the bar itself, no drop-down menus.
    const QList<QAction*> commands = window.menuBar()->actions();
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands[0]->objectName(), u"OPEN1"_s);
    QCOMPARE(commands[0]->text(), u"File"_s);
    QCOMPARE(commands[1]->objectName(), u"About1"_s);
    QCOMPARE(commands[1]->text(), u"About"_s);
    QVERIFY(!commands[0]->menu() && !commands[1]->menu());

    QVERIFY(!loader.devices()->isEditable());
    QVERIFY(loader.path()->isReadOnly());
    QCOMPARE(loader.path()->palette().color(QPalette::Base),
             loader.path()->palette().color(QPalette::ToolTipBase));
    QCOMPARE(loader.send()->text(), u"SEND"_s);
    // isHidden() asks for the control's own state, not whether it can be seen just now. The bar is
    // hidden while idle, but the bevel around it stays.
    QVERIFY(loader.gauge()->isHidden());
    QCOMPARE(loader.gauge()->minimum(), 0);
    QCOMPARE(loader.gauge()->maximum(), 100);
    QCOMPARE(loader.gauge()->value(), 0);
    QVERIFY(!window.findChild<QFrame*>(u"Bevel1"_s)->isHidden());

    // Tab order file_path, BitBtn1, ComboBox1; the path field starts with the focus.
    QCOMPARE(QApplication::focusWidget(), loader.path());
    // Three presses go through the two other controls and back to the path field. This shows the
    // order and also that no fourth control, such as the hidden bar, takes part.
    for (QWidget* next : {static_cast<QWidget*>(loader.send()), static_cast<QWidget*>(loader.devices()),
                          static_cast<QWidget*>(loader.path())}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Tabbing into the path field does not select its text.
    QVERIFY(!loader.path()->hasSelectedText());
}

void LoaderWindowTest::gaugeDrawsNavyBarAndPercent() {
    Loader loader;
    loader.create();
    QProgressBar* gauge = loader.gauge();
    // At 42 the bar of 225 pixels is filled up to about pixel 94. The sample at x = 2 falls in the
    // filled part and the one at 222 in the empty part. A value near 0 or 100 would leave one of
    // the two without its colour.
    gauge->setValue(42);
    QCOMPARE(gauge->text(), u"42%"_s);
    // The bar starts hidden and the window itself is never shown here. grab() paints the widget
    // into a picture without needing it on the screen.
    gauge->show();
    const QImage picture = gauge->grab().toImage();
    const int y = picture.height() / 2;
    // Clear of the centred text: the bar on the left, the face on the right.
    QCOMPARE(picture.pixelColor(2, y), QColor(0, 0, 128));
    QCOMPARE(picture.pixelColor(picture.width() - 3, y), gauge->palette().color(QPalette::Button));
    // No frame: the bar reaches the edges.
    QCOMPARE(picture.pixelColor(0, 0), QColor(0, 0, 128));
}

void LoaderWindowTest::startUp_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QByteArray>("settings");  // null: no settings file
    QTest::addColumn<QStringList>("failing");  // names that do not open, and why
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("details");  // the second paragraph of each
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("open");

    const QStringList two{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s};
    // The usual log of a start-up with a remembered device: the list is read, the name is set,
    // then the port is opened. The name has to come before the open, as the open takes no name of
    // its own in the log.
    const QStringList opensRemembered{u"list"_s, u"name /dev/ttyUSB0"_s, u"open"_s};
    const QString busy = u"Device or resource busy"_s;

    // Only the remembered device is ever opened: no other device is touched.
    QTest::newRow("first run: nothing opened, no box")
        << two << QByteArray() << QStringList() << QStringList{u"list"_s} << QStringList() << QStringList()
        << QString() << two << QString() << false;
    // Both keys of the settings take effect: FilePath fills the path field and ComPort picks the
    // entry and opens it.
    QTest::newRow("earlier run") << two << kEarlierRun << QStringList() << opensRemembered << QStringList()
                                 << QStringList() << u"/home/u/roms/mine.bin"_s << two << u"/dev/ttyUSB0"_s
                                 << true;
    // The busy device is first in the list but is not the remembered one. No box appears because
    // the window never tries it.
    QTest::newRow("first device busy: the remembered one opens")
        << two << kEarlierRun << QStringList{u"/dev/ttyS0"_s, busy} << opensRemembered << QStringList()
        << QStringList() << u"/home/u/roms/mine.bin"_s << two << u"/dev/ttyUSB0"_s << true;
    QTest::newRow("no devices listed: the remembered one opens")
        << QStringList() << kEarlierRun << QStringList() << opensRemembered << QStringList() << QStringList()
        << u"/home/u/roms/mine.bin"_s << QStringList{u"/dev/ttyUSB0"_s} << u"/dev/ttyUSB0"_s << true;
    // A failed open still leaves the remembered device shown in the list, so the user sees which
    // one the box is about and can pick it again.
    QTest::newRow("remembered device busy")
        << two << kEarlierRun << QStringList{u"/dev/ttyUSB0"_s, busy} << opensRemembered
        << QStringList{busy + '.'} << QStringList{u"/dev/ttyUSB0 could not be opened."_s}
        << u"/home/u/roms/mine.bin"_s << two << u"/dev/ttyUSB0"_s << false;
    // A remembered device that is not among the listed ones is added at the end, here as the third
    // entry after the two found. It is tried all the same, and the box tells why that failed.
    QTest::newRow("remembered device unplugged")
        << two << "[User]\nComPort=/dev/ttyACM0\n"_ba << QStringList{u"/dev/ttyACM0"_s, kNoDevice}
        << QStringList{u"list"_s, u"name /dev/ttyACM0"_s, u"open"_s} << QStringList{kNoDevice + '.'}
        << QStringList{u"/dev/ttyACM0 could not be opened."_s} << QString()
        << two + QStringList{u"/dev/ttyACM0"_s} << u"/dev/ttyACM0"_s << false;
    // Not being listed does not mean a device cannot be opened: a name such as one below
    // /dev/serial/by-id still works, so the window tries it instead of dropping it.
    QTest::newRow("remembered device not listed")
        << two << "[User]\nComPort=/dev/serial/by-id/usb-adapter\n"_ba << QStringList()
        << QStringList{u"list"_s, u"name /dev/serial/by-id/usb-adapter"_s, u"open"_s} << QStringList()
        << QStringList() << QString() << two + QStringList{u"/dev/serial/by-id/usb-adapter"_s}
        << u"/dev/serial/by-id/usb-adapter"_s << true;
    // Only a settings file can give such a name; the box shows the NUL escaped.
    QTest::newRow("remembered name with a NUL byte")
        << two << "[User]\nComPort=/dev/tty\0x\n"_ba
        << QStringList{u"/dev/tty\0x"_s, u"The device name contains a NUL byte"_s}
        << QStringList{u"list"_s, u"name /dev/tty\0x"_s, u"open"_s}
        << QStringList{u"The device name contains a NUL byte."_s}
        << QStringList{u"/dev/tty\\x00x could not be opened."_s} << QString()
        << two + QStringList{u"/dev/tty\0x"_s} << u"/dev/tty\0x"_s << false;
}

void LoaderWindowTest::startUp() {
    QFETCH(QStringList, devices);
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, log);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, details);
    QFETCH(QString, path);
    QFETCH(QStringList, items);
    QFETCH(QString, shown);
    QFETCH(bool, open);

    Loader loader;
    for (const QString& device : devices)
        loader.port.devices.push_back(device.toStdString());
    // The column holds name and reason in turn, so the loop steps by two. toStdString() keeps an
    // embedded NUL, so the row with the NUL byte enters the name with all its ten characters
    // instead of stopping at /dev/tty.
    for (qsizetype i = 0; i + 1 < failing.size(); i += 2)
        loader.port.failingOpens[failing[i].toStdString()] = failing[i + 1].toStdString();
    // Null and empty are different here: null means that no settings file is made at all, as on a
    // first run, while an empty but non-null array would make an empty file.
    if (!settings.isNull())
        loader.writeSettings(settings);
    QVERIFY(loader.start());

    QCOMPARE(loader.port.log, log);
    QCOMPARE(loader.prompts.texts(), messages);
    QCOMPARE(loader.prompts.details(), details);
    for (const ShownMessage& message : std::as_const(loader.prompts.messages)) {
        QCOMPARE(message.title, u"Korvane"_s);
        QCOMPARE(message.icon, MessageIcon::Error);
    }
    QCOMPARE(loader.path()->text(), path);
    QCOMPARE(loader.items(), items);
    // With no entry chosen the current data is an invalid value, which turns into an empty string.
    // That is how the first-run row, with two entries but none shown, matches its empty
    // expectation.
    QCOMPARE(loader.devices()->currentData().toString(), shown);
    QCOMPARE(loader.port.isOpen(), open);
    QVERIFY(loader.gauge()->isHidden());
    // The program's own changes of the list are no user's choice.
    QVERIFY(!loader.port.log.mid(log.size()).contains(u"close"_s));
}

// The start-up belongs to the first showing, not to each activation. Another window takes the
// focus and gives it back; a sequence tied to activation would then read the list again and could
// repeat its boxes.
void LoaderWindowTest::startUpRunsOnce() {
    Loader loader;
    loader.port.devices = {"/dev/ttyS0"};
    QVERIFY(loader.start());
    const QStringList log = loader.port.log;
    const qsizetype messages = loader.prompts.messages.size();

    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    loader.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(loader.window.get()));
    // Lets work queued by the activation run first, so that a second start-up put off to the event
    // loop would also be caught.
    QCoreApplication::processEvents();

    QCOMPARE(loader.port.log, log);
    QCOMPARE(loader.prompts.messages.size(), messages);
}

void LoaderWindowTest::closeWritesBothKeysAlsoEmpty() {
    Loader loader;  // first run on a system without devices
    QVERIFY(loader.start());
    // Because closing the last window does not end the run, this signal is what tells that the
    // window is done. It must come exactly once per close. The spy has to exist before the close,
    // as it records only what is emitted after it was made.
    QSignalSpy finished(loader.window.get(), &LoaderWindow::finished);
    loader.port.log.clear();
    loader.prompts.messages.clear();

    QVERIFY(loader.window->close());
    // The close goes to the port even though it was never opened on this run.
    QCOMPARE(loader.port.log, QStringList{u"close"_s});
    // Both keys are written although neither has a value, so the file has the same shape after any
    // close that could save.
    QCOMPARE(loader.settings(), "[User]\nFilePath=\nComPort=\n"_ba);
    QCOMPARE(loader.prompts.messages.size(), 0);
    QCOMPARE(finished.size(), 1);
}

void LoaderWindowTest::closeWritesOnlyAChosenDevice_data() {
    QTest::addColumn<QByteArray>("settings");  // null: no settings file
    QTest::addColumn<QStringList>("failing");  // names that do not open, and why
    QTest::addColumn<int>("picked");           // the entry the user picks, -1 for none
    QTest::addColumn<QString>("comPort");      // written at the close

    const QStringList firstBusy{u"/dev/ttyS0"_s, u"Device or resource busy"_s};
    // clang-format off
    QTest::newRow("first device busy, nothing picked")  << kEarlierRun  << firstBusy << -1 << u"/dev/ttyUSB0"_s;
    QTest::newRow("first run, first device busy")       << QByteArray() << firstBusy << -1 << QString();
    QTest::newRow("first run, nothing picked")          << QByteArray() << QStringList() << -1 << QString();
    // The open at the start fails, but a failure is no reason to forget the device: it may be
    // plugged in again next time.
    QTest::newRow("remembered device missing")          << kEarlierRun  << QStringList{u"/dev/ttyUSB0"_s, kNoDevice} << -1 << u"/dev/ttyUSB0"_s;
    // The pick counts, not its success. Entry 0 cannot be opened and still replaces /dev/ttyUSB0
    // in the settings.
    QTest::newRow("picked a device that did not open")  << kEarlierRun  << firstBusy << 0 << u"/dev/ttyS0"_s;
    // Entry 1 of the list is /dev/ttyUSB0, and with no settings before, the pick alone gives the
    // value.
    QTest::newRow("first run, picked one")              << QByteArray() << QStringList() << 1 << u"/dev/ttyUSB0"_s;
    // clang-format on
}

// The remembered device is the one the user picked last, or the one
// remembered before: never a device the window merely saw in the list.
void LoaderWindowTest::closeWritesOnlyAChosenDevice() {
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, failing);
    QFETCH(int, picked);
    QFETCH(QString, comPort);

    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    for (qsizetype i = 0; i + 1 < failing.size(); i += 2)
        loader.port.failingOpens[failing[i].toStdString()] = failing[i + 1].toStdString();
    if (!settings.isNull())
        loader.writeSettings(settings);
    QVERIFY(loader.start());
    if (picked >= 0)
        loader.pickFromList(picked);

    QVERIFY(loader.window->close());
    // Read through IniFile, so only the value counts and the line ends of the file do not matter.
    // A missing key would look like the empty value here; closeWritesBothKeysAlsoEmpty() covers
    // that the key is present.
    QCOMPARE(IniFile(loader.settingsPath).value(u"User"_s, u"ComPort"_s), comPort);
}

void LoaderWindowTest::settingsSurviveRestart() {
    Loader first;
    first.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    // A comment and a section that the window does not know. Both must stand unchanged at the top
    // after the close, with the window's own section following them.
    first.writeSettings("; kept\n[Other]\nA=1\n"_ba);
    // Semicolon and comma often have a meaning in INI files, as the start of a comment or between
    // the items of a list. The name must come back whole, not cut at either.
    const QString file = writeFile(first.dir, u"C;D,E.bin"_s, "\x01\x02"_ba);
    QVERIFY(first.start());
    // The answer must be queued before the click, because the click runs the whole command,
    // including the question for a file.
    first.prompts.fileAnswers.push_back(file);
    first.clickMenu("OPEN1");
    QCOMPARE(first.path()->text(), file);
    // Each arrow key on the closed box counts as a choice by the user, so the port changes device
    // twice: first to /dev/ttyS0, then to /dev/ttyUSB0.
    QTest::keyClick(first.devices(), Qt::Key_Down);  // from nothing to the first device
    QTest::keyClick(first.devices(), Qt::Key_Down);
    QCOMPARE(first.port.deviceName(), std::string("/dev/ttyUSB0"));
    QVERIFY(first.window->close());
    QVERIFY(first.settings().startsWith("; kept\n[Other]\nA=1\n"_ba));

    // Shares the settings file of the first Loader, which must stay alive until the end: its
    // temporary folder, and the file in it, are deleted along with it.
    Loader second(first.settingsPath);
    second.port.devices = first.port.devices;
    QVERIFY(second.start());
    QCOMPARE(second.path()->text(), file);
    QCOMPARE(second.port.log, (QStringList{u"list"_s, u"name /dev/ttyUSB0"_s, u"open"_s}));
    QVERIFY(second.port.isOpen());
    QCOMPARE(second.devices()->currentText(), u"ttyUSB0"_s);
    QCOMPARE(second.prompts.messages.size(), 0);
}

// Installed where it cannot write: the file beside the program gives the
// starting values, and the first close makes the user's file and its folder.
void LoaderWindowTest::settingsInUserFolder() {
    Loader first;
    first.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    const QString installed = writeFile(first.dir, u"cartsend.ini"_s, kEarlierRun);
    // Neither config nor cartsend below it exists yet; the close has to make both.
    const QString own = first.dir.filePath(u"config/cartsend/cartsend.ini"_s);
    first.location = SettingsLocation(own, installed, true);
    QVERIFY(first.start());
    QCOMPARE(first.path()->text(), u"/home/u/roms/mine.bin"_s);
    QCOMPARE(first.port.deviceName(), std::string("/dev/ttyUSB0"));
    QVERIFY(first.port.isOpen());
    QTest::keyClick(first.devices(), Qt::Key_Up);
    QVERIFY(first.window->close());
    QCOMPARE(first.prompts.messages.size(), 0);
    QFile written(own);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The user's file is written anew from the values, not copied: the installed file has CR LF,
    // this one has LF. ComPort already holds the device chosen with the Up key.
    QCOMPARE(written.readAll(), "[User]\nFilePath=/home/u/roms/mine.bin\nComPort=/dev/ttyS0\n"_ba);
    QFile kept(installed);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), kEarlierRun);

    // From now on the user's file counts.
    Loader second;
    second.port.devices = first.port.devices;
    second.location = SettingsLocation(own, installed, true);
    QVERIFY(second.start());
    QCOMPARE(second.port.deviceName(), std::string("/dev/ttyS0"));
}

void LoaderWindowTest::unwritableSettingsStillCloses_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("directoryInPlace");
    // With a plain settings path the window does not make a missing folder, unlike in
    // settingsInUserFolder(), so the write fails.
    QTest::newRow("folder missing") << "gone/cartsend.ini" << false;
    QTest::newRow("directory in its place") << "cartsend.ini" << true;
}

void LoaderWindowTest::unwritableSettingsStillCloses() {
    QFETCH(QString, relativePath);
    QFETCH(bool, directoryInPlace);
    // Declared before the Loader so that the folder outlives it; the Loader's own folder holds no
    // settings here.
    QTemporaryDir dir;
    Loader loader(dir.filePath(relativePath));
    if (directoryInPlace)
        QVERIFY(QDir().mkpath(loader.settingsPath));
    loader.port.devices = {"/dev/ttyS0"};
    loader.port.failingOpens.clear();
    QVERIFY(loader.start());
    // Settings that are not there, or a directory where the file should be, bring no box at the
    // start. The trouble is told once, at the close, when there is something to lose.
    QCOMPARE(loader.prompts.messages.size(), 0);
    QSignalSpy finished(loader.window.get(), &LoaderWindow::finished);

    QVERIFY(loader.window->close());
    QCOMPARE(loader.prompts.texts(), QStringList{u"Unable to write to "_s + loader.settingsPath + '.'});
    QCOMPARE(loader.prompts.messages[0].title, u"Korvane"_s);
    QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Error);
    QVERIFY(!loader.port.isOpen());
    QVERIFY(!loader.window->isVisible());
    QCOMPARE(finished.size(), 1);
}

void LoaderWindowTest::unreadableSettingsAreLeftAsTheyAre_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The limit is 65,536 bytes, and the 78,000 bytes of the one long value alone exceed it. The
    // window's own section stands after them, so a reader that stopped at the limit would miss it.
    QTest::newRow("78 KB with other sections") << u"large"_s << u"larger than 64 KiB"_s;
    QTest::newRow("not UTF-8") << u"latin1"_s << u"not valid text"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"not a regular file"_s;
}

// The close says so in one box, and the window closes all the same.
void LoaderWindowTest::unreadableSettingsAreLeftAsTheyAre() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Loader loader;
    loader.port.devices = {"/dev/ttyS0"};
    QByteArray before;
    if (kind == u"large")
        before = "[Window]\nLayout=" + QByteArray(78'000, 'w') + "\n\n" + kEarlierRun;
    // The byte FC never occurs in UTF-8, so the file cannot be read as text. The escape ends where
    // it should, because the r after it is no hexadecimal digit.
    if (kind == u"latin1")
        before = "[User]\nFilePath=/home/j\xFCrgen/game.bin\n"_ba;
    // Opening a FIFO to read normally waits until something opens it to write. A window that did
    // not look at the kind of file first would hang here, at the start or at the close.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(loader.settingsPath).constData(), 0644), 0);
    else
        loader.writeSettings(before);
    QVERIFY(loader.start());
    QSignalSpy finished(loader.window.get(), &LoaderWindow::finished);
    // Only the close is judged here, so boxes from the start-up are put aside.
    loader.prompts.messages.clear();

    QVERIFY(loader.window->close());
    QCOMPARE(loader.prompts.texts(),
             QStringList{u"The settings were not saved: "_s + loader.settingsPath +
                         u" could not be read ("_s + reason + u"). It is left as it is."_s});
    QCOMPARE(loader.prompts.messages[0].title, u"Korvane"_s);
    QVERIFY(!loader.window->isVisible());
    QCOMPARE(finished.size(), 1);
    // The kind is checked with lstat(), which does not open the node. Reading the FIFO back like
    // the other files would wait for a writer.
    struct stat node {};
    QCOMPARE(::lstat(QFile::encodeName(loader.settingsPath).constData(), &node), 0);
    if (kind == u"fifo")
        QVERIFY(S_ISFIFO(node.st_mode));
    else
        QCOMPARE(loader.settings(), before);
}

// Written as it is, the name with the line break would end the FilePath line early and add a
// second line, ComPort=/dev/ttyS9, to the settings. The box shows the break as \x0A, so the name
// stays on one line. The trailing blank looks harmless but would not come back exactly either.
void LoaderWindowTest::unkeepableFileIsRefused_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");  // the name as the box shows it
    QTest::addColumn<QString>("reason");
    const QString injected = u"a.bin\nComPort=/dev/ttyS9"_s;
    const QString injectedShown = u"a.bin\\x0AComPort=/dev/ttyS9"_s;
    for (const QString& how : {u"dialog"_s, u"drop"_s, u"command line"_s})
        QTest::addRow("line break, %s", qPrintable(how))
            << how << injected << injectedShown << u"it holds a line break"_s;
    QTest::newRow("trailing blank, dialog")
        << u"dialog"_s << u"game.bin "_s << u"game.bin "_s << u"it ends in a blank"_s;
}

// A file whose name the settings cannot give back exactly is refused when
// picked, with a box naming it: the path field and the settings keep what
// they held, and no key is added.
void LoaderWindowTest::unkeepableFileIsRefused() {
    QFETCH(QString, how);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    loader.writeSettings(kEarlierRun);
    // The slashes in the injected name split it into two folders and a file: the line break sits
    // in the name of the first folder, and the file itself is ttyS9. It is the full path that has
    // to be refused, not just its last part.
    const QString file = writeFile(loader.dir, name, "A"_ba);
    // The window is made here, not by start(), because a start file must be handed over before the
    // window is shown. The dialog and the drop come after start(), on a running window.
    loader.create();
    if (how == u"command line")
        loader.window->setStartFile(file);
    QVERIFY(loader.start());
    if (how == u"dialog") {
        loader.prompts.fileAnswers.push_back(file);
        loader.clickMenu("OPEN1");
    }
    if (how == u"drop")
        drag(*loader.window, *urls({QUrl::fromLocalFile(file)}), true);

    QCOMPARE(loader.prompts.texts(),
             QStringList{u"The file "_s + loader.dir.path() + '/' + shown +
                         u" is not taken: its name cannot be kept in the settings, as "_s + reason + '.'});
    QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Warning);
    QCOMPARE(loader.path()->text(), u"/home/u/roms/mine.bin"_s);
    QVERIFY(loader.window->close());
    // The same bytes as before, CR LF included: the refused name left no trace, and writing the
    // old values back changed nothing.
    QCOMPARE(loader.settings(), kEarlierRun);
}

void LoaderWindowTest::fileCommand() {
    Loader loader;
    loader.port.devices = {"/dev/ttyS0"};
    loader.writeSettings(kEarlierRun);
    const QString a = writeFile(loader.dir, u"a.bin"_s, "A"_ba);
    const QString b = writeFile(loader.dir, u"b.bin"_s, "B"_ba);
    QVERIFY(loader.start());

    // One answer for each question, in order. The empty one stands for a cancelled dialog, which
    // must change neither the path field nor the file offered next. So the answers a, none, b lead
    // to the offers none, a, a.
    loader.prompts.fileAnswers = {a, QString(), b};
    loader.clickMenu("OPEN1");
    loader.clickMenu("OPEN1");  // cancelled
    QCOMPARE(loader.path()->text(), a);
    loader.clickMenu("OPEN1");
    QCOMPARE(loader.path()->text(), b);

    const QList<FileQuestion>& asked = loader.prompts.fileQuestions;
    QCOMPARE(asked.size(), 3);
    for (const FileQuestion& question : asked)
        QCOMPARE(question.filter, u"Vectrex file (*.bin);;Vectrex file (*.vec)"_s);
    // Not seeded from the restored path; then the file chosen last.
    QCOMPARE(asked[0].offered, QString());
    QCOMPARE(asked[1].offered, a);
    QCOMPARE(asked[2].offered, a);
}

void LoaderWindowTest::fileOnCommandLine_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("given");  // relative to the current folder
    QTest::addColumn<QString>("file");   // what the path field shows, in the test's folder
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("whole start-up") << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s} << u"game.bin"_s
                                    << u"game.bin"_s << QStringList();
    // The path goes through a folder and back out of it, and must appear cleaned: sub/../my
    // game.bin becomes my game.bin in the test's folder. The start file must also arrive although
    // opening the device failed.
    QTest::newRow("start-up stopped by an error")  // the remembered /dev/ttyUSB0 is gone
        << QStringList() << u"sub/../my game.bin"_s << u"my game.bin"_s << QStringList{kNoDevice + '.'};
}

void LoaderWindowTest::fileOnCommandLine() {
    QFETCH(QStringList, devices);
    QFETCH(QString, given);
    QFETCH(QString, file);
    QFETCH(QStringList, messages);

    Loader loader;
    for (const QString& device : devices)
        loader.port.devices.push_back(device.toStdString());
    // In this table an expected box can only come from the remembered device, so the same column
    // decides whether its open fails.
    if (!messages.isEmpty())
        loader.port.failingOpens["/dev/ttyUSB0"] = kNoDevice.toStdString();
    loader.writeSettings(kEarlierRun);
    const QString full = writeFile(loader.dir, file, "A"_ba);
    QVERIFY(QDir(loader.dir.path()).mkdir(u"sub"_s));
    const QString startFolder = QDir::currentPath();
    // The current folder is changed only around setStartFile(), and is back before the start-up
    // runs. A relative name therefore has to be made absolute in that call; resolved later, it
    // would point into the wrong folder. Putting the folder back also keeps the rows independent
    // of each other.
    QVERIFY(QDir::setCurrent(loader.dir.path()));
    loader.create();
    loader.window->setStartFile(given);  // as main passes it
    QVERIFY(QDir::setCurrent(startFolder));
    QVERIFY(loader.start());

    // In place of the remembered path, after the sequence and its boxes.
    QCOMPARE(loader.path()->text(), full);
    QCOMPARE(loader.prompts.texts(), messages);
    QCOMPARE(loader.port.log, (QStringList{u"list"_s, u"name /dev/ttyUSB0"_s, u"open"_s}));

    // The next File offers it, as a file chosen there.
    loader.clickMenu("OPEN1");
    QCOMPARE(loader.prompts.fileQuestions.size(), 1);
    QCOMPARE(loader.prompts.fileQuestions[0].offered, full);
    QCOMPARE(loader.path()->text(), full);

    QVERIFY(loader.window->close());
    // A file from the command line is saved like one picked in the window, and takes the place of
    // the earlier FilePath.
    QCOMPARE(IniFile(loader.settingsPath).value(u"User"_s, u"FilePath"_s), full);
}

void LoaderWindowTest::droppedFile_data() {
    QTest::addColumn<bool>("ontoPathField");  // else onto the window itself
    QTest::newRow("onto the window") << false;
    QTest::newRow("onto the path field") << true;
}

void LoaderWindowTest::droppedFile() {
    QFETCH(bool, ontoPathField);
    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    loader.writeSettings(kEarlierRun);
    // The blank and the letter outside ASCII are encoded in the URL. The path field must show the
    // decoded file name, not %20 and the like.
    const QString file = writeFile(loader.dir, u"Spiel \u00FC.bin"_s, "A"_ba);
    QVERIFY(loader.start());
    QCOMPARE(loader.path()->text(), u"/home/u/roms/mine.bin"_s);

    // A line edit has drop handling of its own, so a drop on the path field does not reach the
    // window without further care. Both targets must lead to the same result. The cast gives the
    // two branches a common type.
    QWidget& target = ontoPathField ? static_cast<QWidget&>(*loader.path()) : *loader.window;
    const auto data = urls({QUrl::fromLocalFile(file)});
    // Copied, never moved: the file manager must not delete it.
    QCOMPARE(drag(target, *data, false), Qt::CopyAction);
    QCOMPARE(drag(target, *data, true), Qt::CopyAction);
    QCOMPARE(loader.path()->text(), file);

    loader.clickMenu("OPEN1");
    QCOMPARE(loader.prompts.fileQuestions.size(), 1);
    // A dropped file counts as chosen: the next dialog offers it, unlike a path merely restored
    // from the settings.
    QCOMPARE(loader.prompts.fileQuestions[0].offered, file);
    QVERIFY(loader.window->close());
    QCOMPARE(IniFile(loader.settingsPath).value(u"User"_s, u"FilePath"_s), file);
    QCOMPARE(loader.prompts.messages.size(), 0);
}

void LoaderWindowTest::otherDropsAreIgnored_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("two files") << u"two files"_s;
    QTest::newRow("a web address") << u"web"_s;
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("text, not an address") << u"text"_s;
}

void LoaderWindowTest::otherDropsAreIgnored() {
    QFETCH(QString, kind);
    Loader loader;
    loader.port.devices = {"/dev/ttyS0"};
    loader.writeSettings(kEarlierRun);
    const QString a = writeFile(loader.dir, u"a.bin"_s, "A"_ba);
    const QString b = writeFile(loader.dir, u"b.bin"_s, "B"_ba);
    // A folder whose name ends in .bin, so that a check of the name alone would take it for a game
    // file.
    QVERIFY(QDir(loader.dir.path()).mkdir(u"roms.bin"_s));
    QVERIFY(loader.start());

    std::unique_ptr<QMimeData> data;
    if (kind == u"two files")
        data = urls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    else if (kind == u"web")
        data = urls({QUrl(u"https://example.org/game.bin"_s)});
    else if (kind == u"folder")
        data = urls({QUrl::fromLocalFile(loader.dir.filePath(u"roms.bin"_s))});
    else {
        data = std::make_unique<QMimeData>();
        // The text is the path of a file that exists, so the drop is refused for coming as text
        // and not for lack of a file.
        data->setText(a);
    }
    // Refusing already while the drag hovers lets the pointer show that nothing will be taken; the
    // drop itself is refused as well.
    QCOMPARE(drag(*loader.window, *data, false), Qt::IgnoreAction);
    QCOMPARE(drag(*loader.window, *data, true), Qt::IgnoreAction);
    QCOMPARE(loader.path()->text(), u"/home/u/roms/mine.bin"_s);
    loader.clickMenu("OPEN1");
    // An ignored drop leaves no trace in the next dialog either, which still offers nothing, as
    // after a plain start.
    QCOMPARE(loader.prompts.fileQuestions[0].offered, QString());
}

void LoaderWindowTest::aboutBox() {
    Loader loader;
    loader.port.devices = {"/dev/ttyS0"};
    QVERIFY(loader.start());
    loader.prompts.messages.clear();

    loader.clickMenu("About1");
    QCOMPARE(loader.prompts.messages.size(), 1);
    const ShownMessage& about = loader.prompts.messages[0];
    QCOMPARE(about.icon, MessageIcon::None);
    QCOMPARE(about.title, u"Korvane"_s);
    const QString head = u"   Korvane software loader\r\r"_s;
    QVERIFY2(about.text.startsWith(head) && about.text.size() > head.size(), qPrintable(about.text));
    // After the credit line, the copyright and the licence.
    QVERIFY2(about.text.endsWith(u"\r\rCopyright (C) 2027 the Vectrex cartridge tools developers\r"
                                 u"MIT licence; there is NO WARRANTY."_s),
             qPrintable(about.text));
}

// A new choice gives close, name, open, in this order: the old device is let go before the port
// gets another name. The close comes even on a first run, when nothing was open.
void LoaderWindowTest::userPicksDevice_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("open");

    QTest::newRow("first run, picks the first")
        << QByteArray() << QStringList() << int(Qt::Key_Down)
        << QStringList{u"close"_s, u"name /dev/ttyS0"_s, u"open"_s} << QStringList() << true;
    QTest::newRow("other device") << kEarlierRun << QStringList() << int(Qt::Key_Up)
                                  << QStringList{u"close"_s, u"name /dev/ttyS0"_s, u"open"_s} << QStringList()
                                  << true;
    QTest::newRow("busy device") << kEarlierRun << QStringList{u"/dev/ttyS0"_s, u"Device or resource busy"_s}
                                 << int(Qt::Key_Up)
                                 << QStringList{u"close"_s, u"name /dev/ttyS0"_s, u"open"_s}
                                 << QStringList{u"Device or resource busy."_s} << false;
    // Down on the last entry has nowhere to go, so the choice does not change and the open port is
    // left alone.
    QTest::newRow("same device again")
        << kEarlierRun << QStringList() << int(Qt::Key_Down) << QStringList() << QStringList() << true;
}

void LoaderWindowTest::userPicksDevice() {
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, failing);
    QFETCH(int, key);
    QFETCH(QStringList, log);
    QFETCH(QStringList, messages);
    QFETCH(bool, open);

    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    if (!settings.isNull())
        loader.writeSettings(settings);
    QVERIFY(loader.start());
    // The failures are set only after start(), so the start-up opens the remembered device and
    // just the pick runs into them.
    for (qsizetype i = 0; i + 1 < failing.size(); i += 2)
        loader.port.failingOpens[failing[i].toStdString()] = failing[i + 1].toStdString();
    loader.port.log.clear();
    loader.prompts.messages.clear();

    QTest::keyClick(loader.devices(), Qt::Key(key));
    QCOMPARE(loader.port.log, log);
    QCOMPARE(loader.prompts.texts(), messages);
    QCOMPARE(loader.port.isOpen(), open);
}

void LoaderWindowTest::repickingShownDevice_data() {
    QTest::addColumn<QString>("failsAtStart");  // why the remembered device did not open, if it did not
    QTest::addColumn<QString>("failsNow");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("open");

    const QString busy = u"Device or resource busy"_s;
    // Opening the list adds "list" in front; the rest is the same sequence as for a newly picked
    // device.
    const QStringList retry{u"list"_s, u"close"_s, u"name /dev/ttyUSB0"_s, u"open"_s};
    // The port is open and working, so picking its entry again must not close it: that would
    // interrupt the connection for nothing.
    QTest::newRow("open: left as it is")
        << QString() << QString() << QStringList{u"list"_s} << QStringList() << true;
    QTest::newRow("busy at start, free now") << busy << QString() << retry << QStringList() << true;
    QTest::newRow("missing at start, still missing")
        << kNoDevice << kNoDevice << retry << QStringList{kNoDevice + '.'} << false;
}

// The device shown could not be opened; picking it again tries once more.
void LoaderWindowTest::repickingShownDevice() {
    QFETCH(QString, failsAtStart);
    QFETCH(QString, failsNow);
    QFETCH(QStringList, log);
    QFETCH(QStringList, messages);
    QFETCH(bool, open);

    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    loader.writeSettings(kEarlierRun);
    if (!failsAtStart.isEmpty())
        loader.port.failingOpens["/dev/ttyUSB0"] = failsAtStart.toStdString();
    QVERIFY(loader.start());
    QCOMPARE(loader.port.isOpen(), failsAtStart.isEmpty());
    QCOMPARE(loader.prompts.messages.size(), failsAtStart.isEmpty() ? 0 : 1);
    // Takes back the reason from the start, so that failsNow alone decides how the second try
    // ends.
    loader.port.failingOpens.erase("/dev/ttyUSB0");
    if (!failsNow.isEmpty())
        loader.port.failingOpens["/dev/ttyUSB0"] = failsNow.toStdString();
    loader.port.log.clear();
    loader.prompts.messages.clear();

    // Entry 1 is the device already shown. An arrow key would move to another entry, so only the
    // open list can pick the same one twice.
    loader.pickFromList(1);
    QCOMPARE(loader.devices()->currentData().toString(), u"/dev/ttyUSB0"_s);
    QCOMPARE(loader.port.log, log);
    QCOMPARE(loader.prompts.texts(), messages);
    QCOMPARE(loader.port.isOpen(), open);
}

// The entry shows the name below /dev; its tooltip the full path and what
// the system calls the device, to tell two adapters apart.
void LoaderWindowTest::entriesShowTheirDescription() {
    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    // The second device described is not among the listed ones. It enters the list only through
    // the settings, as the third entry, and must get its description all the same. /dev/ttyS0 has
    // none, so its tooltip is the bare path without brackets.
    loader.port.descriptions = {{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/serial/by-id/usb-x", "CP2102"}};
    loader.writeSettings("[User]\nComPort=/dev/serial/by-id/usb-x\n"_ba);
    QVERIFY(loader.start());

    QComboBox* list = loader.devices();
    QCOMPARE(list->count(), 3);
    const QStringList texts{list->itemText(0), list->itemText(1), list->itemText(2)};
    // Only the leading /dev/ is left out. The folders below it stay, so serial/by-id/usb-x can
    // still be told from a device directly in /dev.
    QCOMPARE(texts, (QStringList{u"ttyS0"_s, u"ttyUSB0"_s, u"serial/by-id/usb-x"_s}));
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), u"/dev/ttyS0"_s);
    QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), u"/dev/ttyUSB0 (FT232R USB UART)"_s);
    QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(), u"/dev/serial/by-id/usb-x (CP2102)"_s);
}

void LoaderWindowTest::openingListRereadsDevices_data() {
    QTest::addColumn<QStringList>("nowPresent");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("adapter plugged in") << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s, u"/dev/ttyUSB1"_s}
                                        << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s, u"/dev/ttyUSB1"_s};
    // The device in use is gone from the system but stays in the list, after those found. Dropping
    // it would make the box show another device than the one the port was given.
    QTest::newRow("shown adapter unplugged")
        << QStringList{u"/dev/ttyS0"_s} << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s};
}

void LoaderWindowTest::openingListRereadsDevices() {
    QFETCH(QStringList, nowPresent);
    QFETCH(QStringList, items);

    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    loader.writeSettings(kEarlierRun);
    QVERIFY(loader.start());
    loader.port.devices.clear();
    for (const QString& device : nowPresent)
        loader.port.devices.push_back(device.toStdString());
    loader.port.log.clear();

    loader.devices()->showPopup();
    QCOMPARE(loader.items(), items);
    QCOMPARE(loader.devices()->currentData().toString(), u"/dev/ttyUSB0"_s);
    loader.devices()->hidePopup();
    // Nothing but the reading of the list may reach the port. Filling the box anew changes its
    // entries, and if that were taken for the user's choice, a close and an open would appear here
    // and the connection would be cut.
    QCOMPARE(loader.port.log, QStringList{u"list"_s});
    QVERIFY(loader.port.isOpen());
    QCOMPARE(loader.prompts.messages.size(), 0);
}

// The closed port is told whatever the file holds. An empty file, with nothing to send, must not
// pass as a success.
void LoaderWindowTest::sendWithClosedPort_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("three bytes") << "\x01\x02\x03"_ba;
}

void LoaderWindowTest::sendWithClosedPort() {
    QFETCH(QByteArray, bytes);
    Loader loader;  // first run: nothing remembered, so the port stays closed
    loader.port.devices = {"/dev/ttyS0"};
    QVERIFY(loader.start());
    QVERIFY(!loader.port.isOpen());
    loader.prompts.fileAnswers.push_back(writeFile(loader.dir, u"game.bin"_s, bytes));
    loader.clickMenu("OPEN1");
    loader.prompts.messages.clear();

    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QCOMPARE(loader.prompts.texts(), QStringList{u"Can't perform this operation on a closed port."_s});
    QCOMPARE(loader.prompts.details(),
             QStringList{u"Pick the cartridge's adapter in the device list first."_s});
    QCOMPARE(loader.prompts.messages[0].title, u"Korvane"_s);
    QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Error);
    // The window is usable again.
    QCOMPARE(loader.send()->text(), u"SEND"_s);
    // Whatever the window turned off for sending must be on again after an error; a control left
    // disabled would force the user to restart the program.
    QVERIFY(loader.send()->isEnabled() && loader.path()->isEnabled() && loader.devices()->isEnabled());
    QVERIFY(loader.action("OPEN1")->isEnabled() && loader.action("About1")->isEnabled());
}

void LoaderWindowTest::sendMissingFile_data() {
    QTest::addColumn<QString>("file");  // "large" is made by the test
    QTest::addColumn<QString>("text");
    QTest::newRow("missing") << u"/nowhere/gone.bin"_s << u"\rFile not found"_s;
    QTest::newRow("over 16 MiB") << u"large"_s << u"\rFile too large: at most 16 MiB can be sent"_s;
}

// A file that is not sent is told before the window changes at all.
void LoaderWindowTest::sendMissingFile() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    Loader loader;
    // The size cannot be given in the table, as the file has to lie in this Loader's folder. One
    // byte above 16 MiB, 16,777,217 in all, tests the limit at its edge.
    if (file == u"large"_s) {
        file = writeFile(loader.dir, u"large.bin"_s, "x"_ba);
        QVERIFY(QFile::resize(file, 16 * 1024 * 1024 + 1));  // sparse
    }
    loader.port.devices = {"/dev/ttyS0"};
    loader.writeSettings("[User]\nFilePath=" + file.toUtf8() + "\nComPort=/dev/ttyS0\n");
    QVERIFY(loader.start());

    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QCOMPARE(loader.prompts.messages.size(), 1);
    QCOMPARE(loader.prompts.messages[0].icon, MessageIcon::Error);
    QCOMPARE(loader.prompts.messages[0].title, u"Error"_s);
    QCOMPARE(loader.prompts.messages[0].text, text);
    QVERIFY(loader.gauge()->isHidden());
    // Not a single byte may have gone out: the file is checked as a whole before the sending
    // begins.
    QVERIFY(loader.port.line.empty());
    QCOMPARE(loader.send()->text(), u"SEND"_s);
}

void LoaderWindowTest::sendReopensALostPort_data() {
    QTest::addColumn<QString>("how");  // how the port came to be closed
    QTest::addColumn<QString>("failsNow");
    // For a lost port only "open" is expected, without "name": the port still has its device name
    // and needs no new choice.
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("detail");  // of the one box, if any
    QTest::addColumn<bool>("sent");
    const QString busy = u"Device or resource busy"_s;
    const QString notOpened = u"/dev/ttyUSB0 could not be opened."_s;
    // clang-format off
    QTest::newRow("lost, back again")     << u"lost"_s   << QString() << QStringList{u"open"_s} << QStringList()                << QString() << true;
    QTest::newRow("lost, still missing")  << u"lost"_s   << kNoDevice << QStringList{u"open"_s} << QStringList{kNoDevice + '.'} << notOpened << false;
    QTest::newRow("lost, busy now")       << u"lost"_s   << busy      << QStringList{u"open"_s} << QStringList{busy + '.'}      << notOpened << false;
    // The window told the user about this failure when the device was picked, so SEND does not try
    // again behind the scenes. The empty log shows that no open was made.
    QTest::newRow("picked, did not open") << u"picked"_s << QString() << QStringList()          << QStringList{u"Can't perform this operation on a closed port."_s}
                                          << u"Pick the cartridge's adapter in the device list first."_s << false;
    // clang-format on
}

// A port the window opened and a failure closed since is opened again,
// once, by SEND; one the window itself left closed is not.
void LoaderWindowTest::sendReopensALostPort() {
    QFETCH(QString, how);
    QFETCH(QString, failsNow);
    QFETCH(QStringList, log);
    QFETCH(QStringList, messages);
    QFETCH(QString, detail);
    QFETCH(bool, sent);

    Loader loader;
    loader.port.devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
    const QString file = writeFile(loader.dir, u"game.bin"_s, "\x01\x02"_ba);
    loader.writeSettings("[User]\nFilePath=" + file.toUtf8() + "\nComPort=/dev/ttyUSB0\n");
    QVERIFY(loader.start());
    QVERIFY(loader.port.isOpen());
    if (how == u"lost"_s) {
        loader.port.lose();
    } else {
        loader.port.failingOpens["/dev/ttyS0"] = kNoDevice.toStdString();
        loader.pickFromList(0);
        QCOMPARE(loader.prompts.texts(), QStringList{kNoDevice + '.'});
        QCOMPARE(loader.prompts.details(), QStringList{u"/dev/ttyS0 could not be opened."_s});
        // From here on /dev/ttyS0 could be opened. If SEND tried it, it would succeed, so a port
        // that stays closed shows that no try was made.
        loader.port.failingOpens.erase("/dev/ttyS0");
    }
    // In the lost case the port still holds /dev/ttyUSB0, so the failure is set for just the
    // device that SEND will open again.
    if (!failsNow.isEmpty())
        loader.port.failingOpens[loader.port.deviceName()] = failsNow.toStdString();
    loader.port.log.clear();
    loader.prompts.messages.clear();
    loader.port.line.clear();

    QTest::mouseClick(loader.send(), Qt::LeftButton);
    QCOMPARE(loader.port.log, log);
    QCOMPARE(loader.prompts.texts(), messages);
    // Without a box the list is empty and has no first element to compare.
    if (!messages.isEmpty())
        QCOMPARE(loader.prompts.messages[0].detail, detail);
    QCOMPARE(loader.port.isOpen(), sent);
    // When the open fails, nothing may be on the line, not even the beginning of a transfer.
    QCOMPARE(bytes(loader.port.line), sent ? "\x40\x01\x40\x02\x79"_ba : QByteArray());
    QCOMPARE(loader.send()->text(), u"SEND"_s);
    QVERIFY(loader.send()->isEnabled() && loader.devices()->isEnabled());
}

// Makes the main function with the application object the widgets need, then runs the slots. The
// moc file included after it is needed because the Q_OBJECT class stands in this source file and
// not in a header.
QTEST_MAIN(LoaderWindowTest)
#include "loader_window_test.moc"
