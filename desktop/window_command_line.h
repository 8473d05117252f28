#pragma once
// The command line of a window program: a file to open at start, and --help
// and --version, which are answered before the window system is needed.

#include <QApplication>
#include <QString>

#include <memory>
#include <optional>

namespace desktop {

// What the help and the messages say about the program.
struct WindowProgram {
    QString name;             // as typed: "romfix"
    QString description;      // the help's opening lines, each ending in '\n'
    QString fileDescription;  // what the one positional argument is
};

// Exit status of the program itself.
enum StartExit {
    kClosed = 0,     // the window was closed, or --help or --version answered
    kNoDisplay = 1,  // no window can be opened
    kBadCommandLine = 2,
};

// Prints the help or the version when asked for either and returns the exit
// status; nothing when the program goes on to open its window.
std::optional<int> answerInfoOptions(const WindowProgram& program, int argc, char* argv[]);

// Connects to the window system. When there is no display, says so in one
// line on stderr and returns null instead of letting Qt abort. Takes Qt's own
// options (-platform, -style...) out of argc and argv.
std::unique_ptr<QApplication> openDisplay(const WindowProgram& program, int& argc, char* argv[]);

// The file named on what openDisplay left of the command line: empty when
// none is named, nothing when the line is wrong (said on stderr).
std::optional<QString> fileArgument(const WindowProgram& program, int argc, char* argv[]);

}  // namespace desktop
