#include "cartsend/settings/settings_path.h"

#include "plumbing/file_descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace cartsend {

QString userDatabaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return QFile::decodeName(found->pw_dir);
}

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
        const plumbing::FileDescriptor fd(
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        return fd.valid() && file.isFile();
    }
    // A file of our own in the folder, removed again at once.
    QTemporaryFile probe(file.absolutePath() + QLatin1String("/.cartsend-probe-XXXXXX"));
    return probe.open();
}

QStringList installedProgramFolders() {
    return {QStringLiteral(CARTSEND_INSTALL_BINDIR), QStringLiteral(CARTSEND_PACKAGE_BINDIR)};
}

bool runsFromInstalledFolder(const QString& executablePath, const QStringList& installedFolders) {
    // Canonical on both sides: /bin is a link to /usr/bin on Debian, and a
    // folder that does not exist is no folder the program runs from.
    const QString folder = QFileInfo(QFileInfo(executablePath).absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    for (const QString& installed : installedFolders)
        if (QFileInfo(installed).canonicalFilePath() == folder)
            return true;
    return false;
}

SettingsLocation settingsLocationFor(const QString& executablePath, const QProcessEnvironment& environment,
                                     const QStringList& installedFolders,
                                     const std::function<bool(const QString&)>& canWrite) {
    const QString beside = settingsPathFor(executablePath);
    const bool besideExists = QFileInfo::exists(beside);
    const bool portable = besideExists || !runsFromInstalledFolder(executablePath, installedFolders);
    if (portable && canWrite(beside))
        return SettingsLocation(beside);

    // A relative or empty $XDG_CONFIG_HOME is to be ignored.
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config)) {
        // Qt would take the file system's root for a missing $HOME.
        QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            home = userDatabaseHome();
        if (home.isEmpty())
            return SettingsLocation(QString(), besideExists ? beside : QString());  // nowhere to keep them
        config = home + QLatin1String("/.config");
    }
    const QString own = QDir::cleanPath(config + QLatin1String("/cartsend/cartsend.ini"));
    return SettingsLocation(own, besideExists ? beside : QString(), true);
}

}  // namespace cartsend
