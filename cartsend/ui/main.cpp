// cartsend: sends a file over a serial line to a Korvane cartridge.

#include "cartsend/serial/terminal_serial_port.h"
#include "cartsend/settings/settings_path.h"
#include "cartsend/ui/cartsend_program.h"
#include "cartsend/ui/dialog_prompts.h"
#include "cartsend/ui/ending_signals.h"
#include "cartsend/ui/loader_window.h"
#include "desktop/window_command_line.h"
#include "plumbing/file_size_signal.h"
#include "plumbing/standard_output.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    plumbing::reserveStandardDescriptors();
    plumbing::ignoreFileSizeSignal();
    using cartsend::kCartsendProgram;
    if (const std::optional<int> answered = desktop::answerWithoutDisplay(kCartsendProgram, argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = desktop::openDisplay(kCartsendProgram, argc, argv);
    const std::optional<QString> file = desktop::fileArgument(kCartsendProgram, argc, argv);
    if (!file)
        return desktop::kBadCommandLine;

    // The window ends the program itself, once a transfer running when it
    // closed has unwound and shown its error.
    QApplication::setQuitOnLastWindowClosed(false);

    cartsend::TerminalSerialPort port;
    cartsend::DialogPrompts dialogs;
    // Ctrl+C, SIGTERM or a closed terminal release the device and its lock
    // file before the program ends, also in the middle of an open or of a
    // wait for an echo.
    cartsend::EndingSignals prompts(port, dialogs);
    port.setInterruptDescriptor(prompts.descriptor());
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
