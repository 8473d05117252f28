#include "cartsend/ui/loader_window.h"

#include "cartsend/settings/ini_file.h"
#include "cartsend/settings/settings_keys.h"
#include "cartsend/ui/device_list.h"
#include "cartsend/ui/gauge.h"
#include "cartsend/ui/line_texts.h"
#include "cartsend/ui/loader_error.h"
#include "cartsend/ui/path_field.h"
#include "cartsend/upload/sender_texts.h"
#include "cartsend/upload/upload.h"
#include "desktop/dropped_file.h"
#include "plumbing/program_texts.h"
#include "plumbing/terminal_text.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace cartsend {

namespace {

const QString kSendCaption = QStringLiteral("SEND");
const QString kCreditLine = QStringLiteral("Free software for Vectrex cartridge owners and developers");
const QString kLicenceLine = QStringLiteral("\rMIT licence; there is NO WARRANTY.");

// The layout is drawn for a 96-dpi screen.
constexpr double kDesignDpi = 96.0;

}  // namespace

LoaderWindow::LoaderWindow(SettingsLocation settings, SerialPort& port, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_settings(std::move(settings)),
      m_port(port),
      m_prompts(prompts) {
    setWindowTitle(QString::fromLatin1(kLoaderTitle));
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    buildControls();
    setAcceptDrops(true);
}

void LoaderWindow::buildControls() {
    const double scale = logicalDpiX() / kDesignDpi;
    const auto px = [scale](int design) { return static_cast<int>(design * scale + 0.5); };
    const auto place = [&px](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(px(left), px(top), px(width), px(height));
    };

    // Both commands sit on the bar itself and act when clicked.
    menuBar()->setNativeMenuBar(false);
    m_open = menuBar()->addAction(QStringLiteral("File"));
    m_open->setObjectName(QStringLiteral("OPEN1"));
    m_about = menuBar()->addAction(QStringLiteral("About"));
    m_about->setObjectName(QStringLiteral("About1"));

    auto* client = new QWidget(this);
    client->setFixedSize(px(225), px(74));
    setCentralWidget(client);

    m_devices = new DeviceList(px(13), client);
    m_devices->setObjectName(QStringLiteral("ComboBox1"));
    place(m_devices, 6, 2, 61, 19);

    m_path = new PathField(client);
    m_path->setObjectName(QStringLiteral("file_path"));
    place(m_path, 74, 2, 145, 19);

    m_send = new QPushButton(kSendCaption, client);
    m_send->setObjectName(QStringLiteral("BitBtn1"));
    m_send->setAutoDefault(false);
    place(m_send, 6, 30, 213, 21);

    auto* bevel = new QFrame(client);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    place(bevel, 0, 59, 225, 15);

    m_gauge = new Gauge(client);  // above the bevel, which frames it
    m_gauge->setObjectName(QStringLiteral("Gauge1"));
    place(m_gauge, 0, 60, 225, 13);
    m_gauge->hide();

    setTabOrder(m_path, m_send);
    setTabOrder(m_send, m_devices);
    m_path->setFocus();

    setFixedSize(sizeHint());

    connect(m_open, &QAction::triggered, this, &LoaderWindow::chooseFile);
    connect(m_about, &QAction::triggered, this, &LoaderWindow::showAbout);
    connect(m_send, &QPushButton::clicked, this, &LoaderWindow::send);
    m_devices->setDescriber([this](const QString& name) {
        return QString::fromStdString(m_port.deviceDescription(name.toStdString()));
    });
    connect(m_devices, &DeviceList::deviceChosen, this, &LoaderWindow::deviceChosen);
    connect(m_devices, &DeviceList::aboutToShowPopup, this, &LoaderWindow::rereadDevices);
}

void LoaderWindow::centreOnScreen() {
    const QRect available = screen()->availableGeometry();
    move(available.center() - rect().center());
}

template <class Handler>
void LoaderWindow::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        m_prompts.message(MessageIcon::Error, QString::fromLatin1(kLoaderTitle),
                          loaderErrorText(QString::fromUtf8(error.what())));
    }
}

bool LoaderWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // The first activation, or else the first show: without a window
    // manager a new window is never activated, and the program must start
    // all the same.
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) && !m_started) {
        m_started = true;
        // Once the event has been dealt with, so that the boxes of the
        // start-up sequence do not open inside it, and with the window on
        // the screen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                guarded([this] { startUp(); });
                takeStartFile();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void LoaderWindow::startUp() {
    if (m_closed)
        return;
    m_gauge->hide();
    const IniFile settings(m_settings.readPath());
    m_path->setText(settings.value(kUserSection, kFilePathKey));
    const QString remembered = settings.value(kUserSection, kComPortKey);
    m_chosenDevice = remembered.toStdString();

    std::vector<std::string> names;
    m_port.listDevices(names);
    m_devices->setDevices(names);
    m_devices->showDevice(remembered);

    // Only the remembered device is opened: opening another one could reset
    // the board behind it. A first run opens nothing until the user picks a
    // device.
    if (remembered.isEmpty())
        return;
    m_port.setDeviceName(m_chosenDevice);
    openPort();
}

// A device that does not open is told in the error box, the reason first,
// the device below it.
bool LoaderWindow::openDevice() {
    try {
        m_port.open();
        return true;
    } catch (const SerialError& error) {
        m_prompts.message(MessageIcon::Error, QString::fromLatin1(kLoaderTitle),
                          loaderErrorText(QString::fromUtf8(error.what())),
                          notOpenedDetail(m_port.deviceName()));
        return false;
    }
}

void LoaderWindow::openPort() {
    if (openDevice())
        m_keptOpen = true;
}

void LoaderWindow::closePort() {
    m_keptOpen = false;
    m_port.close();
}

void LoaderWindow::closeEvent(QCloseEvent* event) {
    if (m_locked && !m_closed && !stopTransferToClose()) {
        event->ignore();
        return;
    }
    m_closed = true;
    guarded([this] {
        closePort();
        writeSettings();
    });
    // Even when the settings could not be written: keeping the window open
    // would only fail the same way on every further try.
    event->accept();
    if (!m_transferRunning)
        emit finished();
}

// Asked when the window is closed during a transfer; true to stop the
// transfer and close. A further close while the question is up is refused.
bool LoaderWindow::stopTransferToClose() {
    if (m_askingToClose)
        return false;
    m_askingToClose = true;
    const bool stop =
        m_prompts.question(QString::fromLatin1(kLoaderTitle),
                           QStringLiteral("A transfer is running. Stop it and close the window?"));
    m_askingToClose = false;
    return stop;
}

void LoaderWindow::writeSettings() {
    // A new file in the user's folder holds the two keys alone; the file
    // that gave the starting values is left as it is.
    if (m_settings.createFolder)
        QDir().mkpath(QFileInfo(m_settings.path).absolutePath());
    IniFile settings(m_settings.path);
    settings.setValue(kUserSection, kFilePathKey, m_path->text());
    settings.setValue(kUserSection, kComPortKey, QString::fromStdString(m_chosenDevice));
    settings.save();
}

void LoaderWindow::chooseFile() {
    guarded([this] {
        const std::optional<QString> chosen =
            m_prompts.openFile(QStringLiteral("Vectrex file (*.bin);;Vectrex file (*.vec)"), m_lastChosen);
        if (!chosen)
            return;
        if (!keepable(*chosen))
            return;
        m_lastChosen = *chosen;
        m_path->setText(QFileInfo(*chosen).absoluteFilePath());
    });
}

// A file whose name the settings cannot give back exactly is refused when
// picked: written as it is, a line break in it would add a key of its own.
bool LoaderWindow::keepable(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    const QString reason = IniFile::unstorableReason(full);
    if (reason.isEmpty())
        return true;
    const QString shown = QString::fromStdString(plumbing::escapeName(QFile::encodeName(full).toStdString()));
    m_prompts.message(
        MessageIcon::Warning, QString::fromLatin1(kLoaderTitle),
        QStringLiteral("The file %1 is not taken: its name cannot be kept in the settings, as %2.")
            .arg(shown, reason));
    return false;
}

void LoaderWindow::setStartFile(const QString& path) {
    m_startFile = QFileInfo(path).absoluteFilePath();
}

// Also when the start-up sequence stopped at an error.
void LoaderWindow::takeStartFile() {
    if (!m_closed && !m_startFile.isEmpty())
        takeFile(m_startFile);
    m_startFile.clear();
}

void LoaderWindow::takeFile(const QString& path) {
    if (!keepable(path))
        return;
    m_lastChosen = path;
    m_path->setText(QFileInfo(path).absoluteFilePath());
}

void LoaderWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_transferRunning && desktop::droppedFile(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);  // the file stays where it is
        event->accept();
    } else {
        event->ignore();
    }
}

void LoaderWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = desktop::droppedFile(event->mimeData());
    if (m_transferRunning || !path) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    takeFile(*path);
}

void LoaderWindow::showAbout() {
    m_prompts.message(MessageIcon::None, QString::fromLatin1(kLoaderTitle),
                      QStringLiteral("   Korvane software loader\r\r") + kCreditLine +
                          QStringLiteral("\r\r") + QString::fromUtf8(plumbing::copyrightLine()) +
                          kLicenceLine);
}

// Another device, or the one shown picked again while its port is closed
// (it failed to open, or was hung up or failed since): the port is opened
// anew, so an adapter plugged in again works without a restart. Picking the
// open device again leaves it as it is.
void LoaderWindow::deviceChosen() {
    guarded([this] {
        const std::string chosen = m_devices->currentDevice().toStdString();
        m_chosenDevice = chosen;
        if (m_port.isOpen() && chosen == m_port.deviceName())
            return;
        closePort();
        m_port.setDeviceName(chosen);
        openPort();
    });
}

void LoaderWindow::rereadDevices() {
    std::vector<std::string> names;
    m_port.listDevices(names);
    const QString shown = m_devices->currentDevice();
    m_devices->setDevices(names);
    m_devices->showDevice(shown);
}

void LoaderWindow::send() {
    m_transferRunning = true;
    m_verifyFailed = false;
    guarded([this] {
        // The adapter was lost since the window opened it: open the same
        // device once more, so that one plugged in again is used. Its
        // failure is told as any failure to open; nothing is sent then.
        if (m_keptOpen && !m_port.isOpen() && !openDevice())
            return;
        const bool wasOpen = m_port.isOpen();
        const UploadResult result =
            upload(std::filesystem::path(QFile::encodeName(m_path->text()).toStdString()), m_port, *this);
        if (m_locked)
            endTransfer();
        switch (result.outcome) {
        case UploadOutcome::NotOpened:
        case UploadOutcome::NotRegular:
        case UploadOutcome::TooLarge: errorBox(QString::fromStdString(refusalBoxText(result.outcome))); break;
        case UploadOutcome::SerialFailed: showSerialFailure(result, wasOpen); break;
        case UploadOutcome::Stopped: break;  // the window was closed: nothing more is shown
        case UploadOutcome::Sent:
            // Once the transfer has ended, the button reads "SEND" again as
            // after a clean one: say that bytes came back different, and which.
            if (!result.echoes.clean())
                m_prompts.message(MessageIcon::Warning, QString::fromLatin1(kLoaderTitle),
                                  QString::fromStdString(verifyErrorText(result.echoes)));
            if (result.fileChanged)
                m_prompts.message(MessageIcon::Warning, QString::fromLatin1(kLoaderTitle),
                                  QString::fromLatin1(kFileChangedWarning));
            break;
        }
    });
    if (m_locked)
        endTransfer();
    m_transferRunning = false;
    // Closed during the transfer: the program ends now that it has unwound.
    if (m_closed)
        emit finished();
}

// The port's text first, as the error box has always shown it; below it
// what to do when no device was open, else the device and where the
// transfer stopped.
void LoaderWindow::showSerialFailure(const UploadResult& result, bool wasOpen) {
    const QString detail = wasOpen ? transferFailedDetail(m_port.deviceName(), result.serialText,
                                                          result.echoes.bytes(), result.total)
                                   : QString::fromLatin1(kPickAdapterHint);
    m_prompts.message(MessageIcon::Error, QString::fromLatin1(kLoaderTitle),
                      loaderErrorText(QString::fromStdString(result.serialText)), detail);
}

// The transfer starts (done 0) or a byte's echo has come back: paint what
// changed, then let the window handle its events.
// Once the window has been closed (its user said to stop), the transfer
// stops after the byte whose echo has just come back.
bool LoaderWindow::sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) {
    if (m_closed)
        return false;
    if (done == 0) {
        beginTransfer();
    } else {
        if (mismatches > 0 && !m_verifyFailed) {
            m_verifyFailed = true;
            m_send->setText(QStringLiteral("VERIFY ERROR"));
        }
        showProgress(progressPercent(done, total));
    }
    pumpEvents();
    return !m_closed;
}

void LoaderWindow::beginTransfer() {
    m_locked = true;
    m_open->setEnabled(false);
    m_about->setEnabled(false);
    m_send->setEnabled(false);
    m_path->setEnabled(false);
    m_devices->setEnabled(false);
    m_gauge->show();
    m_send->setText(QStringLiteral("DOWNLOADING..."));
    repaint();
    m_sincePump.invalidate();
}

// Called for every byte. A pass of the event loop costs more than a byte's
// round trip on a fast line, so by default it runs at most every 20 ms: often
// enough for moving and closing the window, while the bar repaints itself.
void LoaderWindow::pumpEvents() {
    if (m_pumpIntervalMs > 0 && m_sincePump.isValid() && m_sincePump.elapsed() < m_pumpIntervalMs)
        return;
    m_sincePump.start();
    QCoreApplication::processEvents();
}

void LoaderWindow::showProgress(int percent) {
    const int value = std::clamp(percent, 0, 100);
    // Called for every byte: paint only when the bar changes.
    if (value == m_gauge->value())
        return;
    m_gauge->setValue(value);
    m_gauge->repaint();
}

void LoaderWindow::endTransfer() {
    m_locked = false;
    m_send->setText(kSendCaption);
    m_open->setEnabled(true);
    m_about->setEnabled(true);
    m_send->setEnabled(true);
    m_path->setEnabled(true);
    m_devices->setEnabled(true);
}

void LoaderWindow::errorBox(const QString& text) {
    m_prompts.message(MessageIcon::Error, QStringLiteral("Error"), text);
}

}  // namespace cartsend
