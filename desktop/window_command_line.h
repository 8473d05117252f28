#pragma once
// The command line of a window program: a file to open at start, and what is
// answered before the window system is needed: --help, --version, and, when
// there is no display, a wrong command line or the missing display.

#include "desktop/window_program.h"

#include <QApplication>
#include <QString>

#include <memory>
#include <optional>

namespace desktop {

// Exit status of the program itself.
enum StartExit {
    kClosed = 0,     // the window was closed, or --help or --version answered
    kNoDisplay = 1,  // no window can be opened
    kNoOutput = 1,   // --help or --version did not reach standard output
    kBadCommandLine = 2,
};

// Answers what needs no window and returns the exit status: --help and
// --version (written whole, else said on stderr); and when the platform asked for needs a display server that
// is not set (no DISPLAY or WAYLAND_DISPLAY), a wrong command line, else the missing display, each said in
// one line on stderr. Nothing when the program goes on to open its window.
std::optional<int> answerWithoutDisplay(const WindowProgram& program, int argc, char* argv[]);

// Connects to the window system and presents the program to the desktop
// (presentToDesktop). A display that cannot be reached ends the program as
// answerWithoutDisplay would have, instead of letting Qt abort; so the result
// is never null. Takes Qt's own options (-platform, -style...) out of argc
// and argv.
std::unique_ptr<QApplication> openDisplay(const WindowProgram& program, int& argc, char* argv[]);

// The file named on what openDisplay left of the command line: empty when
// none is named, nothing when the line is wrong (said on stderr).
std::optional<QString> fileArgument(const WindowProgram& program, int argc, char* argv[]);

}  // namespace desktop
