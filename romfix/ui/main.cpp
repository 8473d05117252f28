/*
 * Starts the patcher: command lines that need no display are answered first, then the application,
 * its prompts and the window are made, and the event loop runs.
 */
#include "desktop/window_command_line.h"
#include "plumbing/file_size_signal.h"
#include "plumbing/standard_output.h"
#include "romfix/ui/patcher_window.h"
#include "romfix/ui/qt_prompts.h"
#include "romfix/ui/romfix_program.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    plumbing::reserveStandardDescriptors();
    plumbing::ignoreFileSizeSignal();
    using romfix::kRomfixProgram;
    if (const std::optional<int> answered = desktop::answerWithoutDisplay(kRomfixProgram, argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = desktop::openDisplay(kRomfixProgram, argc, argv);
    // No value ends the program with an error code; an empty string means no file was named.
    const std::optional<QString> file = desktop::fileArgument(kRomfixProgram, argc, argv);
    if (!file)
        return desktop::kBadCommandLine;

    romfix::QtPrompts prompts;
    // Made after the prompts, so it is destroyed before them.
    romfix::PatcherWindow window(prompts);
    prompts.setParent(&window);
    window.show();
    if (!file->isEmpty())
        window.loadAtStart(*file);
    return QApplication::exec();
}
