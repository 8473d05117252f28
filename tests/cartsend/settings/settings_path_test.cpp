// Where the loader's settings live: beside the executable when it can write
// there, else in the user's configuration folder.

#include "cartsend/settings/settings_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder where no file can be created or written: a read-only bind mount
// of a temporary folder, or for a user other than root, a folder without
// write permission. Made with the files given; null when neither way works.
class ReadOnlyFolder {
public:
    static std::unique_ptr<ReadOnlyFolder> make(const QStringList& files) {
        auto folder = std::unique_ptr<ReadOnlyFolder>(new ReadOnlyFolder);
        for (const QString& name : files)
            writeFile(folder->m_source.filePath(name), "[User]\nComPort=/dev/ttyUSB1\n");
        const QByteArray source = QFile::encodeName(folder->m_source.path());
        const QByteArray target = QFile::encodeName(folder->path());
        if (g_ownMounts && QDir().mkpath(folder->path()) &&
            mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0) {
            folder->m_mounted = true;
            if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
                return folder;
        } else if (geteuid() != 0 && QFile::rename(folder->m_source.path(), folder->path())) {
            folder->m_renamed = true;
            bool readOnly = QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner);
            for (const QString& name : files)
                readOnly = QFile::setPermissions(folder->filePath(name), QFile::ReadOwner) && readOnly;
            if (readOnly)
                return folder;
        }
        return nullptr;
    }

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
    ReadOnlyFolder() = default;

    QTemporaryDir m_base;
    QTemporaryDir m_source;
    bool m_mounted = false;
    bool m_renamed = false;
};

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
    const QStringList before = entries(folder.path());

    const SettingsLocation location =
        settingsLocationFor(folder.filePath(u"cartsend"_s), environment(folder.filePath(u"config"_s)));
    QCOMPARE(location.path, settings);
    QCOMPARE(location.readPath(), settings);
    QVERIFY(!location.createFolder);
    // The trial left nothing behind and changed nothing.
    QCOMPARE(entries(folder.path()), before);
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
    QVERIFY(!QFile(installed->filePath(u"x"_s)).open(QIODevice::WriteOnly));
    QTemporaryDir config;

    const SettingsLocation location =
        settingsLocationFor(installed->filePath(u"cartsend"_s), environment(config.path()));
    const QString own = config.filePath(u"cartsend/cartsend.ini"_s);
    QCOMPARE(location.path, own);
    QVERIFY(location.createFolder);
    QCOMPARE(location.startingValues, installed->filePath(u"cartsend.ini"_s));
    QCOMPARE(location.readPath(), installed->filePath(u"cartsend.ini"_s));

    QVERIFY(QDir().mkpath(config.filePath(u"cartsend"_s)));
    writeFile(own, "[User]\n");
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
    QCOMPARE(location.readPath(), location.path);
    QCOMPARE(entries(installed->path()), QStringList());
}

void SettingsPathTest::userFolder_data() {
    QTest::addColumn<QString>("configHome");  // null: unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CONFIG_HOME") << u"/home/u/cfg"_s << u"/home/u/cfg/cartsend/cartsend.ini"_s;
    QTest::newRow("trailing slash") << u"/home/u/cfg/"_s << u"/home/u/cfg/cartsend/cartsend.ini"_s;
    QTest::newRow("unset") << QString() << u"/home/u/.config/cartsend/cartsend.ini"_s;
    QTest::newRow("empty") << u""_s << u"/home/u/.config/cartsend/cartsend.ini"_s;
    QTest::newRow("relative, ignored") << u"cfg"_s << u"/home/u/.config/cartsend/cartsend.ini"_s;
}

void SettingsPathTest::userFolder() {
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    QStringList tried;
    const SettingsLocation location =
        settingsLocationFor(u"/usr/bin/cartsend"_s, environment(configHome), [&tried](const QString& path) {
            tried << path;
            return false;
        });
    QCOMPARE(tried, QStringList{u"/usr/bin/cartsend.ini"_s});
    QCOMPARE(location.path, expected);
    QVERIFY(location.createFolder);
}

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
