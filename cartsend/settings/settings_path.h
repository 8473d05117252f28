#pragma once
// Where the loader keeps its settings: beside its executable, bearing its
// name, for a portable copy that can write there (it keeps its settings with
// it); otherwise, and always for an installed program, in the user's
// configuration folder.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace cartsend {

struct SettingsLocation {
    explicit SettingsLocation(QString path, QString startingValues = {}, bool createFolder = false)
        : path(std::move(path)), startingValues(std::move(startingValues)), createFolder(createFolder) {}

    QString path;            // written at close; read at start-up once it exists
    QString startingValues;  // read at start-up while `path` does not exist yet; may be empty
    bool createFolder;       // path's folder is made, if missing, when it is written

    // The file the start-up reads.
    QString readPath() const;
};

// The settings file beside the executable bears its name, with the
// extension replaced by ".ini"; a name without an extension (the usual case
// on Linux) gets ".ini" appended. A leading dot does not start an extension.
QString settingsPathFor(const QString& executablePath);

// Whether the settings file at `path` can be written: tried, not read from
// the mode bits (root ignores them; a read-only mount does not). An existing
// file must open for writing, and a new one must be creatable in its folder;
// nothing is changed or left behind.
bool canWriteSettings(const QString& path);

// The folders this build installs its programs to: the install prefix's and
// the Debian package's, which may differ (the package always goes to /usr).
QStringList installedProgramFolders();

// Whether the executable lies in one of `installedFolders`, whatever way
// either is spelt (links, "..", a trailing slash).
bool runsFromInstalledFolder(const QString& executablePath, const QStringList& installedFolders);

// The home folder the user database gives the user this program runs as;
// empty when it gives none.
QString userDatabaseHome();

// Beside the executable for a portable copy, that is one that has a settings
// file beside it already or that does not run from an installed folder, when
// `canWrite` allows it. Else cartsend/cartsend.ini under $XDG_CONFIG_HOME (or
// ~/.config), with the file beside the executable, if there is one, giving
// the starting values. An installed program thus never makes a file in its
// own folder, even where it could (run as root). With $HOME unset or empty
// the home folder is the user database's; should it give none, the path is
// empty and the settings are read from the file beside the executable only
// and never written.
SettingsLocation settingsLocationFor(const QString& executablePath, const QProcessEnvironment& environment,
                                     const QStringList& installedFolders = installedProgramFolders(),
                                     const std::function<bool(const QString&)>& canWrite = canWriteSettings);

}  // namespace cartsend
