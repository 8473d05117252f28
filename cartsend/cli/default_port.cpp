/*
 * Picks the device by trying the environment variable first and the window's settings file second.
 * The settings location is worked out from the window's executable path, so that path is settled
 * before the file is read.
 */
#include "cartsend/cli/default_port.h"

#include "cartsend/settings/ini_file.h"
#include "cartsend/settings/settings_keys.h"
#include "cartsend/settings/settings_path.h"

#include <QFileInfo>

namespace cartsend::cli {

BuildTree thisBuildTree() {
    return {QStringLiteral(CARTSEND_CLI_BUILD_FOLDER), QStringLiteral(CARTSEND_WINDOW_BUILD_PATH)};
}

QString windowExecutableFor(const QString& cliExecutable, const BuildTree& build) {
    const QFileInfo cli(cliExecutable);
    const QString folder = cli.absolutePath();
    const QString builtFolder = QFileInfo(build.cliFolder).canonicalFilePath();
    // Canonical paths make the comparison hold through symbolic links. They are empty for a folder
    // that does not exist, so without the first test two missing folders would count as equal.
    if (!builtFolder.isEmpty() && QFileInfo(folder).canonicalFilePath() == builtFolder &&
        QFileInfo(build.window).isExecutable())
        return QFileInfo(build.window).absoluteFilePath();
    return folder + QLatin1String("/cartsend");
}

std::optional<DefaultPort> defaultPort(const char* portVariable, const QProcessEnvironment& environment,
                                       const QString& cliExecutable, const BuildTree& build) {
    // A variable that is set but empty counts as unset and falls through to the settings.
    if (portVariable && *portVariable)
        return DefaultPort{portVariable, QStringLiteral("$CARTSEND_PORT")};

    const QString settings =
        settingsLocationFor(windowExecutableFor(cliExecutable, build), environment).readPath();
    const QString remembered = IniFile(settings).value(kUserSection, kComPortKey);
    if (remembered.isEmpty())
        return std::nullopt;
    // As the window sets it.
    return DefaultPort{remembered.toStdString(), settings};
}

}  // namespace cartsend::cli
