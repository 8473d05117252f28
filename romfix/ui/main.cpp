#include "desktop/window_command_line.h"
#include "romfix/ui/patcher_window.h"
#include "romfix/ui/qt_prompts.h"

#include <QApplication>

namespace {

const desktop::WindowProgram kRomfix{
    QStringLiteral("romfix"),
    QStringLiteral("Patches Vectrex cartridge images so that they run from the Zyncart menu.\n"
                   "A file named here is loaded at start, as if chosen with Load.\n"),
    QStringLiteral("The cartridge image to load."),
};

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = desktop::answerInfoOptions(kRomfix, argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = desktop::openDisplay(kRomfix, argc, argv);
    if (!app)
        return desktop::kNoDisplay;
    const std::optional<QString> file = desktop::fileArgument(kRomfix, argc, argv);
    if (!file)
        return desktop::kBadCommandLine;

    romfix::QtPrompts prompts;
    romfix::PatcherWindow window(prompts);
    prompts.setParent(&window);
    window.show();
    if (!file->isEmpty())
        window.loadAtStart(*file);
    return QApplication::exec();
}
