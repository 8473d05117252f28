#include "cartsend/settings/settings_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

namespace cartsend {

QString SettingsLocation::readPath() const {
    if (startingValues.isEmpty() || QFileInfo::exists(path))
        return path;
    return startingValues;
}

QString settingsPathFor(const QString& executablePath) {
    const qsizetype nameStart = executablePath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = executablePath.lastIndexOf(QLatin1Char('.'));
    const qsizetype baseEnd = dot > nameStart ? dot : executablePath.size();
    return executablePath.left(baseEnd) + QLatin1String(".ini");
}

bool canWriteSettings(const QString& path) {
    const QFileInfo file(path);
    if (file.exists()) {
        // Opened without truncating, and without blocking on a FIFO.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return file.isFile();
    }
    // A file of our own in the folder, removed again at once.
    QTemporaryFile probe(file.absolutePath() + QLatin1String("/.cartsend-probe-XXXXXX"));
    return probe.open();
}

SettingsLocation settingsLocationFor(const QString& executablePath, const QProcessEnvironment& environment,
                                     const std::function<bool(const QString&)>& canWrite) {
    const QString beside = settingsPathFor(executablePath);
    if (canWrite(beside))
        return SettingsLocation(beside);

    // A relative or empty $XDG_CONFIG_HOME is to be ignored.
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config)) {
        const QString home = environment.value(QStringLiteral("HOME"));
        config = (home.isEmpty() ? QDir::homePath() : home) + QLatin1String("/.config");
    }
    const QString own = QDir::cleanPath(config + QLatin1String("/cartsend/cartsend.ini"));
    return SettingsLocation(own, QFileInfo::exists(beside) ? beside : QString(), true);
}

}  // namespace cartsend
