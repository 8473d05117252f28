#include "romfix/ui/command_line.h"
#include "romfix/ui/patcher_window.h"
#include "romfix/ui/qt_prompts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = romfix::answerInfoOptions(argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = romfix::openDisplay(argc, argv);
    if (!app)
        return romfix::kNoDisplay;
    const std::optional<QString> file = romfix::fileToOpen(argc, argv);
    if (!file)
        return romfix::kBadCommandLine;

    romfix::QtPrompts prompts;
    romfix::PatcherWindow window(prompts);
    prompts.setParent(&window);
    window.show();
    if (!file->isEmpty())
        window.loadAtStart(*file);
    return QApplication::exec();
}
