#include "cartsend/cli/default_port.h"

#include "cartsend/settings/ini_file.h"
#include "cartsend/settings/settings_keys.h"
#include "cartsend/settings/settings_path.h"

#include <QFileInfo>

namespace cartsend::cli {

QString windowExecutableFor(const QString& cliExecutable) {
    const QString folder = QFileInfo(cliExecutable).absolutePath();
    const QString inBuildTree = folder + QLatin1String("/../ui/cartsend");
    if (QFileInfo(inBuildTree).isExecutable() && QFileInfo(folder).fileName() == QLatin1String("cli"))
        return QFileInfo(inBuildTree).absoluteFilePath();
    return folder + QLatin1String("/cartsend");
}

std::optional<DefaultPort> defaultPort(const char* portVariable, const QProcessEnvironment& environment,
                                       const QString& cliExecutable) {
    if (portVariable && *portVariable)
        return DefaultPort{portVariable, QStringLiteral("$CARTSEND_PORT")};

    const QString settings = settingsLocationFor(windowExecutableFor(cliExecutable), environment).readPath();
    const QString remembered = IniFile(settings).value(kUserSection, kComPortKey);
    if (remembered.isEmpty())
        return std::nullopt;
    // As the window sets it.
    return DefaultPort{remembered.toStdString(), settings};
}

}  // namespace cartsend::cli
