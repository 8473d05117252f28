// cartsend: sends a file over a serial line to a Korvane cartridge.

#include "cartsend/ui/dialog_prompts.h"
#include "cartsend/ui/loader_window.h"
#include "cartsend/ui/settings_path.h"
#include "cartsend/upload/qt_serial_port.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The display name stays unset: Qt would append it to every other
    // window title, and the transfer's box is titled "Error" alone.
    QApplication::setApplicationName(QString::fromLatin1(cartsend::kLoaderTitle));
    // The window ends the program itself, once a transfer running when it
    // closed has unwound and shown its error.
    app.setQuitOnLastWindowClosed(false);

    cartsend::QtSerialPort port;
    cartsend::DialogPrompts prompts;
    cartsend::LoaderWindow window(
        cartsend::settingsLocationFor(QCoreApplication::applicationFilePath(), QProcessEnvironment::systemEnvironment()),
        port, prompts);
    QObject::connect(&window, &cartsend::LoaderWindow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.centreOnScreen();
    window.show();
    return app.exec();
}
