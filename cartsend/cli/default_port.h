#pragma once
// The device cartsend-cli sends to when --port is not given: $CARTSEND_PORT,
// else the device the loader window remembers, read from the window's
// settings file found as the window finds it.

#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <string>

namespace cartsend::cli {

struct DefaultPort {
    std::string device;
    QString source;  // "$CARTSEND_PORT" or the settings file's path
};

// Where the build put cartsend-cli and the window. The two lie in folders of
// their own there, so a cartsend-cli run from its build folder finds the
// window by this, not beside it.
struct BuildTree {
    QString cliFolder;
    QString window;
};

// The build tree this program was built in.
BuildTree thisBuildTree();

// The window's executable as the command-line sender sees it: the one built
// with it while it runs from its build folder, else beside it, as installed.
QString windowExecutableFor(const QString& cliExecutable, const BuildTree& build = thisBuildTree());

// `portVariable` is $CARTSEND_PORT as the bytes it holds (null when unset);
// `environment` gives $XDG_CONFIG_HOME and $HOME. Nullopt when neither names
// a device.
std::optional<DefaultPort> defaultPort(const char* portVariable, const QProcessEnvironment& environment,
                                       const QString& cliExecutable,
                                       const BuildTree& build = thisBuildTree());

}  // namespace cartsend::cli
