// Where the loader's settings live: beside the executable for a portable
// copy that can write there, else in the user's configuration folder.

#include "cartsend/settings/settings_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace cartsend;

namespace {

// Whether this process has mounts of its own (set up in main), so that it
// can make read-only folders that even root cannot write in.
bool g_ownMounts = false;

// QVERIFY returns from the function it stands in, so this helper has to return void. A failure
// here marks the test as failed, but the caller carries on.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Hidden and system entries are listed too, so dot files and broken links count. The names come
// sorted, which lets two listings be compared directly.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder where no file can be created or written: a read-only bind mount
// of a temporary folder, or for a user other than root, a folder without
// write permission. Made with the files given; null when neither way works.
class ReadOnlyFolder {
public:
    // The files are written to the source folder while it is still writable. Then either that
    // folder is mounted at path(), or it is moved there and loses its write permission; callers
    // use path() and cannot tell which.
    static std::unique_ptr<ReadOnlyFolder> make(const QStringList& files) {
        auto folder = std::unique_ptr<ReadOnlyFolder>(new ReadOnlyFolder);
        for (const QString& name : files)
            writeFile(folder->m_source.filePath(name), "[User]\nComPort=/dev/ttyUSB1\n");
        const QByteArray source = QFile::encodeName(folder->m_source.path());
        const QByteArray target = QFile::encodeName(folder->path());
        if (g_ownMounts && QDir().mkpath(folder->path()) &&
            mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0) {
            // Noted before the next step, so that the destructor undoes the bind even when making
            // it read-only fails.
            folder->m_mounted = true;
            // Linux ignores the read-only flag on the call that makes a bind mount, so a second
            // call has to remount it.
            if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
                return folder;
        } else if (geteuid() != 0 && QFile::rename(folder->m_source.path(), folder->path())) {
            // Moved first and locked afterwards: moving a folder to another parent needs write
            // permission on the folder itself.
            folder->m_renamed = true;
            bool readOnly = QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner);
            // The call stands before && so that it runs for each file, even after an earlier one
            // has failed.
            for (const QString& name : files)
                readOnly = QFile::setPermissions(folder->filePath(name), QFile::ReadOwner) && readOnly;
            if (readOnly)
                return folder;
        }
        return nullptr;
    }

    // Runs before the members are destroyed, so the two temporary folders can then delete their
    // contents. The mount must be gone by then, and a moved folder gets its write permission back
    // before it returns to the place where m_source expects it.
    ~ReadOnlyFolder() {
        if (m_mounted)
            umount(QFile::encodeName(path()).constData());
        if (m_renamed) {
            QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::rename(path(), m_source.path());
        }
    }

    QString path() const { return m_base.filePath(u"readonly"_s); }
    QString filePath(const QString& name) const { return path() + '/' + name; }

private:
    // Private, so that make is the way to get an object and a caller holds either a working
    // read-only folder or null.
    ReadOnlyFolder() = default;

    QTemporaryDir m_base;
    QTemporaryDir m_source;
    bool m_mounted = false;
    bool m_renamed = false;
};

// Starts from an empty set rather than the environment of whoever runs the tests, whose own
// configuration folder would change the results. A null argument leaves its variable out.
QProcessEnvironment environment(const QString& configHome, const QString& home = u"/home/u"_s) {
    QProcessEnvironment env;
    if (!configHome.isNull())
        env.insert(u"XDG_CONFIG_HOME"_s, configHome);
    if (!home.isNull())
        env.insert(u"HOME"_s, home);
    return env;
}

}  // namespace

class SettingsPathTest : public QObject {
    Q_OBJECT

private slots:
    void writableFolderKeepsSettingsBesideTheProgram_data();
    void writableFolderKeepsSettingsBesideTheProgram();
    void readOnlyFolderWithFile();
    void readOnlyFolderWithoutFile();
    void userFolder_data();
    void userFolder();
    void homeFromUserDatabase_data();
    void homeFromUserDatabase();
    void installedOrPortable_data();
    void installedOrPortable();
    void installedFolderSpelling_data();
    void installedFolderSpelling();
    void builtForTheInstallFolders();
};

void SettingsPathTest::writableFolderKeepsSettingsBesideTheProgram_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("first run") << false;
    QTest::newRow("earlier run") << true;
}

void SettingsPathTest::writableFolderKeepsSettingsBesideTheProgram() {
    QFETCH(bool, fileExists);
    QTemporaryDir folder;
    const QString settings = folder.filePath(u"cartsend.ini"_s);
    if (fileExists)
        writeFile(settings, "[User]\n");
    // The configuration folder given below lies inside this one, so creating it by mistake would
    // show in the second listing too.
    const QStringList before = entries(folder.path());

    const SettingsLocation location =
        settingsLocationFor(folder.filePath(u"cartsend"_s), environment(folder.filePath(u"config"_s)));
    QCOMPARE(location.path, settings);
    QCOMPARE(location.readPath(), settings);
    QVERIFY(!location.createFolder);
    // The trial left nothing behind and changed nothing.
    QCOMPARE(entries(folder.path()), before);
    // The listings compare names alone; this shows that the trial did not empty or alter an
    // existing file.
    if (fileExists) {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "[User]\n"_ba);
    }
}

// An installed copy whose folder holds a settings file it cannot write: the
// user's file is written, and until it exists the installed one gives the
// starting values.
void SettingsPathTest::readOnlyFolderWithFile() {
    const auto installed = ReadOnlyFolder::make({u"cartsend.ini"_s});
    if (!installed)
        QSKIP("no way to make a read-only folder here");
    // Makes sure the folder really refuses a new file. Otherwise a failure below could come from
    // the setup and not from the choice of path.
    QVERIFY(!QFile(installed->filePath(u"x"_s)).open(QIODevice::WriteOnly));
    QTemporaryDir config;

    const SettingsLocation location =
        settingsLocationFor(installed->filePath(u"cartsend"_s), environment(config.path()));
    const QString own = config.filePath(u"cartsend/cartsend.ini"_s);
    QCOMPARE(location.path, own);
    QVERIFY(location.createFolder);
    QCOMPARE(location.startingValues, installed->filePath(u"cartsend.ini"_s));
    // The user's file does not exist yet, so reading goes to the installed one while path already
    // names the place to write.
    QCOMPARE(location.readPath(), installed->filePath(u"cartsend.ini"_s));

    QVERIFY(QDir().mkpath(config.filePath(u"cartsend"_s)));
    writeFile(own, "[User]\n");
    // The location object is unchanged, so readPath must look at the disk when called and not keep
    // its first answer.
    QCOMPARE(location.readPath(), own);
}

void SettingsPathTest::readOnlyFolderWithoutFile() {
    const auto installed = ReadOnlyFolder::make({});
    if (!installed)
        QSKIP("no way to make a read-only folder here");
    QTemporaryDir config;

    const SettingsLocation location =
        settingsLocationFor(installed->filePath(u"cartsend"_s), environment(config.path()));
    QCOMPARE(location.path, config.filePath(u"cartsend/cartsend.ini"_s));
    QVERIFY(location.createFolder);
    QCOMPARE(location.startingValues, QString());
    // With neither file present there are no starting values, and reading falls back to the path
    // that will be written.
    QCOMPARE(location.readPath(), location.path);
    QCOMPARE(entries(installed->path()), QStringList());
}

void SettingsPathTest::userFolder_data() {
    QTest::addColumn<QString>("configHome");  // null: unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CONFIG_HOME") << u"/home/u/cfg"_s << u"/home/u/cfg/cartsend/cartsend.ini"_s;
    // The slash at the end must not be doubled in the result.
    QTest::newRow("trailing slash") << u"/home/u/cfg/"_s << u"/home/u/cfg/cartsend/cartsend.ini"_s;
    QTest::newRow("unset") << QString() << u"/home/u/.config/cartsend/cartsend.ini"_s;
    QTest::newRow("empty") << u""_s << u"/home/u/.config/cartsend/cartsend.ini"_s;
    // A relative folder would depend on the current directory, so the one under HOME is used.
    QTest::newRow("relative, ignored") << u"cfg"_s << u"/home/u/.config/cartsend/cartsend.ini"_s;
}

void SettingsPathTest::userFolder() {
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    QStringList tried;
    // The function passed in records the path it is asked about and refuses it. The real /usr/bin
    // is thus never tried, and the choice falls to the user's folder even when the tests run as
    // root.
    const SettingsLocation location = settingsLocationFor(u"/usr/bin/cartsend"_s, environment(configHome), {},
                                                          [&tried](const QString& path) {
                                                              tried << path;
                                                              return false;
                                                          });
    // The trial is asked once, about the settings file itself and not about its folder.
    QCOMPARE(tried, QStringList{u"/usr/bin/cartsend.ini"_s});
    QCOMPARE(location.path, expected);
    QVERIFY(location.createFolder);
}

void SettingsPathTest::homeFromUserDatabase_data() {
    QTest::addColumn<QString>("home");  // null: unset
    QTest::newRow("HOME unset") << QString();
    QTest::newRow("HOME empty") << u""_s;
}

// As a program started by a service manager or `env -i` runs: the home
// folder is the user's from the user database, never the file system's root.
void SettingsPathTest::homeFromUserDatabase() {
    QFETCH(QString, home);
    const passwd* user = ::getpwuid(::getuid());
    QVERIFY(user != nullptr && user->pw_dir[0] == '/' && user->pw_dir[1] != '\0');
    const QByteArray processHome = qgetenv("HOME");
    home.isNull() ? qunsetenv("HOME") : qputenv("HOME", home.toUtf8());
    const SettingsLocation location = settingsLocationFor(
        u"/usr/bin/cartsend"_s, environment(QString(), home), {}, [](const QString&) { return false; });
    qputenv("HOME", processHome);
    QCOMPARE(location.path, QFile::decodeName(user->pw_dir) + u"/.config/cartsend/cartsend.ini"_s);
}

// A temporary tree stands for the install: "bin" is the installed folder,
// "stick" a copy elsewhere. Both can be written, as /usr/bin can by root:
// only a portable copy may use that.
void SettingsPathTest::installedOrPortable_data() {
    QTest::addColumn<QString>("folder");  // where the program runs from
    QTest::addColumn<bool>("fileBeside");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("besideUsed");
    // clang-format off
    QTest::newRow("installed, writable folder")     << "bin"   << false << true  << false;
    QTest::newRow("installed, file beside")         << "bin"   << true  << true  << true;
    // The one row where writing and reading part: path is the user's file, while readPath stays
    // with the one in "bin".
    QTest::newRow("installed, read-only file")      << "bin"   << true  << false << false;
    QTest::newRow("portable, first run")            << "stick" << false << true  << true;
    QTest::newRow("portable, earlier run")          << "stick" << true  << true  << true;
    QTest::newRow("portable, read-only folder")     << "stick" << false << false << false;
    // clang-format on
}

void SettingsPathTest::installedOrPortable() {
    QFETCH(QString, folder);
    QFETCH(bool, fileBeside);
    QFETCH(bool, writable);
    QFETCH(bool, besideUsed);
    QTemporaryDir tree;
    QVERIFY(QDir(tree.path()).mkpath(u"bin"_s) && QDir(tree.path()).mkpath(u"stick"_s));
    const QString beside = tree.filePath(folder + u"/cartsend.ini"_s);
    if (fileBeside)
        writeFile(beside, "[User]\n");
    const QStringList before = entries(tree.filePath(folder));

    // The function passed in gives the row's answer whatever the path, so the result does not
    // depend on real permissions or on who runs the test.
    const SettingsLocation location =
        settingsLocationFor(tree.filePath(folder + u"/cartsend"_s), environment(tree.filePath(u"config"_s)),
                            {tree.filePath(u"bin"_s)}, [writable](const QString&) { return writable; });
    const QString own = tree.filePath(u"config/cartsend/cartsend.ini"_s);
    QCOMPARE(location.path, besideUsed ? beside : own);
    QCOMPARE(location.createFolder, !besideUsed);
    // A file beside the program is read in every row that has one, whether or not it may be
    // written; without one, readPath equals path.
    QCOMPARE(location.readPath(), fileBeside ? beside : location.path);
    QCOMPARE(entries(tree.filePath(folder)), before);
}

void SettingsPathTest::installedFolderSpelling_data() {
    QTest::addColumn<QString>("installed");  // under the temporary tree
    QTest::addColumn<QString>("program");    // under the temporary tree
    QTest::addColumn<bool>("isInstalled");
    // clang-format off
    QTest::newRow("same path")              << "usr/bin"        << "usr/bin/cartsend"      << true;
    QTest::newRow("trailing slash")         << "usr/bin/"       << "usr/bin/cartsend"      << true;
    // The link "bin" leads to "usr/bin", so both sides must be resolved before they are compared.
    QTest::newRow("through a link")         << "bin"            << "usr/bin/cartsend"      << true;
    QTest::newRow("program through a link") << "usr/bin"        << "bin/cartsend"          << true;
    QTest::newRow("with ..")                << "usr/lib/../bin" << "usr/bin/cartsend"      << true;
    QTest::newRow("a folder below")         << "usr/bin"        << "usr/bin/sub/cartsend"  << false;
    QTest::newRow("the folder above")       << "usr/bin"        << "usr/cartsend"          << false;
    // Comparing the start of the text would wrongly match here, since "usr/bin2" begins with
    // "usr/bin".
    QTest::newRow("a name alike")           << "usr/bin"        << "usr/bin2/cartsend"     << false;
    // Neither "opt/bin" nor, in the next row, "gone" is created below: a folder that cannot be
    // resolved must match nothing.
    QTest::newRow("missing installed")      << "opt/bin"        << "usr/bin/cartsend"      << false;
    QTest::newRow("missing program folder") << "usr/bin"        << "gone/cartsend"         << false;
    // clang-format on
}

void SettingsPathTest::installedFolderSpelling() {
    QFETCH(QString, installed);
    QFETCH(QString, program);
    QFETCH(bool, isInstalled);
    QTemporaryDir tree;
    QDir root(tree.path());
    // No program file is made in any of these, so the answer rests on the folders alone. "usr/lib"
    // is there for the row with "..", which passes through it.
    QVERIFY(root.mkpath(u"usr/bin/sub"_s) && root.mkpath(u"usr/lib"_s) && root.mkpath(u"usr/bin2"_s));
    // The link's target is relative and so is resolved from the folder that holds the link, the
    // top of the tree.
    QVERIFY(QFile::link(u"usr/bin"_s, tree.filePath(u"bin"_s)));
    // The first entry matches nothing, which shows that the search goes on to the later ones.
    QCOMPARE(runsFromInstalledFolder(tree.filePath(program), {u"/nowhere"_s, tree.filePath(installed)}),
             isInstalled);
}

// The build's own folders: the configured prefix's and the package's, which
// is /usr whatever the prefix.
void SettingsPathTest::builtForTheInstallFolders() {
    const QStringList folders = installedProgramFolders();
    QVERIFY(folders.contains(u"/usr/bin"_s));
    // Checks the form of each folder, as the configured prefix can differ between builds; the
    // message names the one that fails.
    for (const QString& folder : folders)
        QVERIFY2(QDir::isAbsolutePath(folder) && folder.endsWith(u"/bin"_s), qPrintable(folder));
}

// Written out instead of using Qt's macro because the mounts must be set up before the application
// object exists. Making them private keeps later mounts from spreading to the rest of the system.
// Without the rights for this, the flag stays false and the read-only tests use permissions or are
// skipped.
int main(int argc, char* argv[]) {
    // Mounts of our own, gone with the process: first, while it runs one
    // thread alone.
    g_ownMounts =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    SettingsPathTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_path_test.moc"
