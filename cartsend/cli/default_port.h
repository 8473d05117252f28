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

// The window's executable as the command-line sender sees it: beside it when
// installed, or in the build tree's window folder.
QString windowExecutableFor(const QString& cliExecutable);

// `portVariable` is $CARTSEND_PORT as the bytes it holds (null when unset);
// `environment` gives $XDG_CONFIG_HOME and $HOME. Nullopt when neither names
// a device.
std::optional<DefaultPort> defaultPort(const char* portVariable, const QProcessEnvironment& environment,
                                       const QString& cliExecutable);

}  // namespace cartsend::cli
