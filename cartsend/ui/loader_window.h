#pragma once
// The loader's window: the device list, the path of the file to send, the
// SEND button and the progress bar. It owns the serial port (lent to each
// upload) and writes the settings file when it closes.

#include "cartsend/settings/settings_path.h"
#include "cartsend/ui/prompts.h"
#include "cartsend/upload/serial_port.h"
#include "cartsend/upload/upload.h"
#include "cartsend/upload/upload_progress.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

class QAction;
class QPushButton;

namespace cartsend {

class DeviceList;
class Gauge;
class PathField;

inline constexpr const char* kLoaderTitle = "Korvane";

class LoaderWindow : public QMainWindow, private UploadProgress {
    Q_OBJECT
public:
    LoaderWindow(SettingsLocation settings, SerialPort& port, Prompts& prompts, QWidget* parent = nullptr);

    void centreOnScreen();

    // Puts `path`, made absolute, into the path field once the start-up
    // sequence has run, as File does with a chosen file: for a file named on
    // the command line.
    void setStartFile(const QString& path);

    // How often a running transfer lets the window handle its events; 0 is
    // at every byte.
    void setPumpInterval(qint64 milliseconds) { m_pumpIntervalMs = milliseconds; }

signals:
    // The window has closed and no transfer is running any more: the
    // program may end.
    void finished();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A file dropped on the window is taken as File takes a chosen one,
    // except during a transfer.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    void startUp();
    void chooseFile();
    void showAbout();
    void deviceChosen();
    bool openDevice();
    void openPort();
    void closePort();
    bool stopTransferToClose();
    void send();
    void showSerialFailure(const UploadResult& result, bool wasOpen);
    void rereadDevices();
    void writeSettings();
    // Whether the settings can keep the file's name; if not, says so.
    bool keepable(const QString& path);
    void takeFile(const QString& path);
    void takeStartFile();
    template <class Handler>
    void guarded(Handler&& handler);

    // The window's side of a transfer, in the order the user sees it.
    bool sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) override;
    void beginTransfer();  // lock the controls, show the bar, "DOWNLOADING...", repaint
    void pumpEvents();     // handle pending events, at most every m_pumpIntervalMs
    void showProgress(int percent);
    void endTransfer();                  // "SEND" on the button, unlock the controls
    void errorBox(const QString& text);  // titled "Error", error icon

    SettingsLocation m_settings;
    SerialPort& m_port;
    Prompts& m_prompts;

    QAction* m_open = nullptr;
    QAction* m_about = nullptr;
    DeviceList* m_devices = nullptr;
    PathField* m_path = nullptr;
    QPushButton* m_send = nullptr;
    Gauge* m_gauge = nullptr;

    QString m_lastChosen;  // offered by the next file dialog
    // The device the user last picked, else the one the settings file
    // remembered: the only name written back as the remembered device.
    std::string m_chosenDevice;
    QString m_startFile;     // taken after the start-up sequence
    bool m_started = false;  // the start-up sequence runs once
    bool m_closed = false;
    bool m_transferRunning = false;
    bool m_askingToClose = false;  // the question of a close during a transfer is up
    bool m_locked = false;         // between beginTransfer and endTransfer
    bool m_verifyFailed = false;   // an echo differed in this transfer
    // The window opened the port and has not closed it since: when it is
    // closed all the same, a failure closed it (a pulled adapter, a hang-up).
    bool m_keptOpen = false;
    qint64 m_pumpIntervalMs = 20;
    QElapsedTimer m_sincePump;  // invalid until the first pump of a transfer
};

}  // namespace cartsend
