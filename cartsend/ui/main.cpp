// cartsend: sends a file over a serial line to a Korvane cartridge.

#include "cartsend/ui/dialog_prompts.h"
#include "cartsend/ui/loader_window.h"
#include "cartsend/ui/settings_path.h"
#include "cartsend/upload/qt_serial_port.h"
#include "desktop/window_command_line.h"

#include <QApplication>

namespace {

const desktop::WindowProgram kCartsend{
    QStringLiteral("cartsend"),
    QStringLiteral("Sends a file over a serial line to a Korvane cartridge.\n"
                   "A file named here is put into the path field at start, as if chosen with File.\n"),
    QStringLiteral("The file to send."),
};

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = desktop::answerInfoOptions(kCartsend, argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = desktop::openDisplay(kCartsend, argc, argv);
    if (!app)
        return desktop::kNoDisplay;
    const std::optional<QString> file = desktop::fileArgument(kCartsend, argc, argv);
    if (!file)
        return desktop::kBadCommandLine;

    // The display name stays unset: Qt would append it to every other
    // window title, and the transfer's box is titled "Error" alone.
    QApplication::setApplicationName(QString::fromLatin1(cartsend::kLoaderTitle));
    // The window ends the program itself, once a transfer running when it
    // closed has unwound and shown its error.
    QApplication::setQuitOnLastWindowClosed(false);

    cartsend::QtSerialPort port;
    cartsend::DialogPrompts prompts;
    cartsend::LoaderWindow window(cartsend::settingsLocationFor(QCoreApplication::applicationFilePath(),
                                                                QProcessEnvironment::systemEnvironment()),
                                  port, prompts);
    QObject::connect(&window, &cartsend::LoaderWindow::finished, app.get(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!file->isEmpty())
        window.setStartFile(*file);
    window.centreOnScreen();
    window.show();
    return QApplication::exec();
}
