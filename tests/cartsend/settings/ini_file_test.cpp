/*
 * Exercises IniFile on real files: reading text written by other programs, changing values without
 * disturbing the lines around them, and failing without losing the old contents. Before a test
 * runs, a fresh temporary folder is set up, and the shared path names a settings file there that
 * does not exist until the test makes it. Data functions supply rows, and the matching tests
 * compare values or raw bytes. Saves under a size limit or as another user run in a forked child,
 * so the test process keeps its own limits and rights. The settings path test works on path
 * strings alone.
 */
#include "cartsend/settings/ini_file.h"
#include "cartsend/settings/settings_path.h"
#include "tests/support/cartsend_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace Qt::StringLiterals;
using cartsend::IniFile;
using cartsend::SettingsError;
using cartsend::testing::readFile;
using cartsend::testing::writeFile;

namespace {

// Saves in a child process under a file-size limit (SIGXFSZ ignored, so a
// write past it fails with EFBIG), optionally as another user. The exit
// status says what save did: 0 threw the expected error, 1 returned, 2 threw
// another text, 3 could not set up.
int saveInChild(const QString& path, const QString& value, rlim_t sizeLimit, uid_t user) {
    // The limit and the user change last for the life of a process, so a child takes them on and
    // the later tests run as before.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // The child leaves through _exit on each path: it must not return into the test runner, and
    // stdio buffers copied from the parent must not be flushed twice.
    if (child == 0) {
        // Without this the signal's default action would kill the child, and the parent would see
        // -1 instead of the error that save throws.
        std::signal(SIGXFSZ, SIG_IGN);
        // Groups go first, while the process still has root's rights; after setuid it could no
        // longer change them. User 0 means stay as the current user.
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(3);
        const rlimit limit{sizeLimit, sizeLimit};
        if (sizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        // Created after the switch, so the object works under the new user and limit from the
        // start.
        IniFile file(path);
        file.setValue(u"User", u"FilePath", value);
        try {
            file.save();
        } catch (const SettingsError& error) {
            ::_exit(error.what() == "Unable to write to " + path.toStdString() ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    // A child ended by a signal has no exit status. The -1 given for it equals neither 0 nor 1,
    // the two results the caller expects, so its comparison fails.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Qt Test runs the private slots in the order declared, once per row where a function of the same
// name with _data exists, and calls init before each of those runs.
class IniFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readsFilesOfOtherPrograms_data();
    void readsFilesOfOtherPrograms();
    void valuesRoundTripUnchanged_data();
    void valuesRoundTripUnchanged();
    void writingKeepsOtherLines();
    void addsMissingSectionAndKeys();
    void cutsLongValues();
    void keepsTheByteOrderMark();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void unwritableFileThrows_data();
    void unwritableFileThrows();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();

    void settingsPath_data();
    void settingsPath();

private:
    // Held by pointer so that init can swap in a new folder; dropping the old one deletes it with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void IniFileTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("cartsend.ini"));
}

void IniFileTest::readsFilesOfOtherPrograms_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("comPort");
    // clang-format off
    QTest::newRow("CR LF line ends")     << "[User]\r\nFilePath=C:\\x1.bin\r\nComPort=COM3\r\n"_ba  << "C:\\x1.bin"   << "COM3";
    // Spaces and tabs around the name and the value are dropped, but the blank inside "/a b.bin"
    // stays.
    QTest::newRow("blanks around =")     << "[User]\n  FilePath =  /a b.bin  \nComPort\t=\tCOM4\n"_ba << "/a b.bin"     << "COM4";
    QTest::newRow("case of names")       << "[user]\nfilepath=/x.bin\nCOMPORT=COM2\n"_ba             << "/x.bin"       << "COM2";
    // The line is split at its first =, so the second one, the quotes, the semicolon and the comma
    // all belong to the value.
    QTest::newRow("raw text after =")    << "[User]\nFilePath=/a;b,c=\"d\".bin\n"_ba                 << "/a;b,c=\"d\".bin" << "";
    // ComPort exists, but under [Other]; a lookup in User must not find it.
    QTest::newRow("key of other section")<< "[Other]\nComPort=COM9\n[User]\nFilePath=/u.bin\n"_ba    << "/u.bin"       << "";
    QTest::newRow("first duplicate")     << "[User]\nComPort=COM1\nComPort=COM2\n"_ba                << ""             << "COM1";
    QTest::newRow("comment is no key")   << "[User]\n;ComPort=COM7\n#FilePath=/c.bin\n"_ba           << ""             << "";
    QTest::newRow("no final line end")   << "[User]\nComPort=/dev/ttyUSB0"_ba                        << ""             << "/dev/ttyUSB0";
    QTest::newRow("UTF-8 value")         << "[User]\nFilePath=/home/j\xc3\xbcrgen/sp\xc3\xa9l.bin\n"_ba << QString::fromUtf8("/home/j\xc3\xbcrgen/sp\xc3\xa9l.bin") << "";
    QTest::newRow("empty value")         << "[User]\nFilePath=\nComPort=\n"_ba                        << ""             << "";
    // A key above the first section header belongs to no section, so User does not get it.
    QTest::newRow("key before any section") << "ComPort=COM5\n[User]\n"_ba                           << ""             << "";
    QTest::newRow("empty file")          << QByteArray()                                             << ""             << "";
    // The three bytes stand before the bracket. Unless they are skipped, the first line would not
    // be seen as a section header.
    QTest::newRow("byte-order mark")     << "\xEF\xBB\xBF[User]\r\nComPort=COM3\r\n"_ba                << ""             << "COM3";
    // clang-format on
}

void IniFileTest::readsFilesOfOtherPrograms() {
    QFETCH(QByteArray, content);
    QFETCH(QString, filePath);
    QFETCH(QString, comPort);
    QVERIFY(writeFile(m_path, content));
    const IniFile file(m_path);
    QCOMPARE(file.value(u"User", u"FilePath"), filePath);
    QCOMPARE(file.value(u"User", u"ComPort"), comPort);
}

void IniFileTest::valuesRoundTripUnchanged_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("Windows path") << QStringLiteral("C:\\Games\\Vectrex\\x1.bin");
    QTest::newRow("; and ,") << QStringLiteral("/home/u/roms;old/a,b.bin");
    QTest::newRow("quotes, = and #") << QStringLiteral("/r/\"q\" = #1.bin");
    QTest::newRow("non-ASCII") << QString::fromUtf8(
        "/home/j\xc3\xbcrgen/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0.bin");
    QTest::newRow("device path") << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    // A null string is saved as an empty value and read back as one; QString compares the two as
    // equal.
    QTest::newRow("empty") << QString();
}

void IniFileTest::valuesRoundTripUnchanged() {
    QFETCH(QString, value);
    IniFile written(m_path);
    written.setValue(u"User", u"FilePath", value);
    written.save();
    // A second object reads the file again, so the value cannot come from what the first one holds
    // in memory.
    QCOMPARE(IniFile(m_path).value(u"User", u"FilePath"), value);
    // Raw, as other programs expect it.
    QCOMPARE(readFile(m_path), "[User]\nFilePath="_ba + value.toUtf8() + '\n');
}

void IniFileTest::writingKeepsOtherLines() {
    // The section and key are spelled in another case, the key has blanks around its =, and
    // [Other] holds a ComPort of its own: each must be told apart from what is being set.
    const QByteArray before =
        "; written by hand\r\n"
        "[Window]\r\n"
        "Left=10\r\n"
        "\r\n"
        "[user]\r\n"
        "FILEPATH = /old.bin\r\n"
        "Extra=keep;me,too\r\n"
        "\r\n"
        "[Other]\r\n"
        "ComPort=COM9\r\n"
        "odd line without equals\r\n"_ba;
    QVERIFY(writeFile(m_path, before));

    IniFile file(m_path);
    file.setValue(u"User", u"FilePath", QStringLiteral("C:\\Games\\new.bin"));
    // User has no ComPort yet. The new line goes after Extra, before the blank line that ends the
    // section, and takes the CR LF of the file; the COM9 under [Other] stays.
    file.setValue(u"User", u"ComPort", QStringLiteral("COM3"));
    file.save();

    // The changed line keeps the file's spelling FILEPATH but loses the blanks around =. All other
    // lines must match byte for byte, even the one that is neither key nor section.
    QCOMPARE(readFile(m_path),
             "; written by hand\r\n"
             "[Window]\r\n"
             "Left=10\r\n"
             "\r\n"
             "[user]\r\n"
             "FILEPATH=C:\\Games\\new.bin\r\n"
             "Extra=keep;me,too\r\n"
             "ComPort=COM3\r\n"
             "\r\n"
             "[Other]\r\n"
             "ComPort=COM9\r\n"
             "odd line without equals\r\n"_ba);
}

void IniFileTest::addsMissingSectionAndKeys() {
    // The last line has no line end, so saving must add one before the blank line and the new
    // section; otherwise "[User]" would be joined to "A=1".
    QVERIFY(writeFile(m_path, "[Other]\nA=1"_ba));
    IniFile file(m_path);
    // Setting an empty value still writes the key, and keys appear in the order they were set.
    file.setValue(u"User", u"FilePath", QString());
    file.setValue(u"User", u"ComPort", QString());
    file.save();
    QCOMPARE(readFile(m_path), "[Other]\nA=1\n\n[User]\nFilePath=\nComPort=\n"_ba);
}

void IniFileTest::cutsLongValues() {
    // Must stay longer than kValueLimit: left() returns the whole string when the limit is not
    // smaller, and the test would then pass without any cut.
    const QString longValue = QString(3000, QLatin1Char('a'));
    // The second value is exactly at the limit and must come back whole. It also shows that the
    // rest of the cut line is not taken for the next one. Both are ASCII, so bytes and characters
    // count alike.
    QVERIFY(writeFile(m_path, "[User]\nFilePath=" + longValue.toLatin1() +
                                  "\nComPort=" + QByteArray(IniFile::kValueLimit, 'b') + '\n'));
    const IniFile file(m_path);
    QCOMPARE(file.value(u"User", u"FilePath"), longValue.left(IniFile::kValueLimit));
    QCOMPARE(file.value(u"User", u"ComPort"), QString(IniFile::kValueLimit, QLatin1Char('b')));
}

void IniFileTest::keepsTheByteOrderMark() {
    QVERIFY(writeFile(m_path, "\xEF\xBB\xBF[User]\nComPort=COM3\n"_ba));
    IniFile file(m_path);
    file.setValue(u"User", u"ComPort", QStringLiteral("COM4"));
    file.save();
    QCOMPARE(readFile(m_path), "\xEF\xBB\xBF[User]\nComPort=COM4\n"_ba);
}

void IniFileTest::onlyRegularFilesAreRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("comPort");
    // Opening a FIFO for reading normally waits until someone opens it for writing, and here no
    // one does.
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "";
    // The device never reports an end, so reading until the end would go on without limit.
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "";
    QTest::newRow("over 64 KiB") << "large"
                                 << "";
    // The bound is inclusive: 65536 bytes are still read, while one byte more gives empty values.
    QTest::newRow("64 KiB") << "limit"
                            << "COM3";
}

// Anything else reads as an unreadable file would, at once: empty values.
void IniFileTest::onlyRegularFilesAreRead() {
    QFETCH(QString, kind);
    QFETCH(QString, comPort);
    const QByteArray fifo = QFile::encodeName(m_dir->filePath(u"settings.fifo"_s));
    // Made for every row, though some leave it unused; it goes away with the temporary folder.
    QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
    const QByteArray content = "[User]\nComPort=COM3\n;"_ba;
    if (kind == "fifo")
        QCOMPARE(::rename(fifo.constData(), QFile::encodeName(m_path).constData()), 0);
    if (kind == "zero")
        QVERIFY(QFile::link(u"/dev/zero"_s, m_path));
    if (kind == "link to fifo")
        QVERIFY(QFile::link(QFile::decodeName(fifo), m_path));
    // The content is 21 bytes and ends in a semicolon, so the filler is one long comment and
    // ComPort stays readable. The "limit" row adds 65515 bytes for 65536 in all; for "large" the
    // comparison counts as 1 and gives 65537.
    if (kind == "large" || kind == "limit")
        QVERIFY(writeFile(m_path, content + QByteArray(64 * 1024 - content.size() + (kind == "large"), 'x')));

    QElapsedTimer timer;
    timer.start();
    const IniFile file(m_path);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(file.value(u"User", u"ComPort"), comPort);
}

void IniFileTest::unwritableFileThrows_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("directoryInPlace");
    // Saving does not create the folder, so this has to fail as well.
    QTest::newRow("folder missing") << "missing/cartsend.ini" << false;
    QTest::newRow("directory in its place") << "cartsend.ini" << true;
}

void IniFileTest::unwritableFileThrows() {
    QFETCH(QString, relativePath);
    QFETCH(bool, directoryInPlace);
    const QString path = m_dir->filePath(relativePath);
    if (directoryInPlace)
        QVERIFY(QDir().mkpath(path));

    IniFile file(path);
    file.setValue(u"User", u"ComPort", QStringLiteral("COM1"));
    try {
        file.save();
        QFAIL("save did not fail");
    } catch (const SettingsError& error) {
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("Unable to write to ") + path);
    }
    // A directory in the file's place must survive the failed save, and a missing path must not
    // have turned into one.
    QCOMPARE(QFileInfo(path).isDir(), directoryInPlace);
}

void IniFileTest::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<QByteArray>("old");     // null: no file yet
    QTest::addColumn<qint64>("sizeLimit");   // -1: none
    QTest::addColumn<bool>("lockedFolder");  // a writable file in a folder we may not write to
    QTest::addColumn<bool>("saved");
    const QByteArray old = "[User]\nFilePath=/old.bin\nComPort=COM1\n"_ba;
    // clang-format off
    QTest::newRow("size limit, no file yet")  << QByteArray() << qint64(16)              << false << false;
    QTest::newRow("size limit, old file")     << old          << qint64(16)              << false << false;
    // The old text is 38 bytes and the limit 46. With the 84-character path the new text is 114
    // bytes, so the write breaks off after more than the old size has fitted.
    QTest::newRow("limit above old size"   ) << old          << qint64(old.size() + 8)  << false << false;
    // No file can be created beside the old one, yet the old one itself is writable, so the save
    // has to succeed without a new file in the folder.
    QTest::newRow("locked folder")            << old          << qint64(-1)              << true  << true;
    // The save fails where no second file can be made, and the old text must still be there
    // afterwards; its 38 bytes fit under the limit of 46.
    QTest::newRow("locked folder, size limit")<< old          << qint64(old.size() + 8)  << true  << false;
    // clang-format on
}

void IniFileTest::failedWriteKeepsTheOldFile() {
    QFETCH(QByteArray, old);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, lockedFolder);
    QFETCH(bool, saved);
    uid_t user = 0;
    QString folder = m_dir->path();
    if (lockedFolder) {
        // Root may write into any folder: the locked folder needs another user.
        if (::geteuid() != 0)
            QSKIP("needs root to run the save as another user");
        user = 65534;
        folder = m_dir->filePath(u"locked"_s);
        QVERIFY(QDir().mkpath(folder));
        // QTemporaryDir gives access to its owner alone. The other user needs the execute right
        // here to reach the locked folder inside.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadGroup | QFile::ExeGroup |
                                                         QFile::ReadOther | QFile::ExeOther));
    }
    const QString path = folder + u"/cartsend.ini"_s;
    if (!old.isNull()) {
        QVERIFY(writeFile(path, old));
        if (lockedFolder)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
    }
    // Mode 0555 lets the other user list and enter the folder but not create, rename or delete in
    // it. The parent stays root, so it can still remove the tree afterwards.
    if (lockedFolder)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const QString value = u"/home/user/roms/"_s + QString(64, u'x') + u".bin"_s;

    const int status = saveInChild(path, value, sizeLimit < 0 ? RLIM_INFINITY : rlim_t(sizeLimit), user);
    QCOMPARE(status, saved ? 1 : 0);
    if (saved)
        QCOMPARE(IniFile(path).value(u"User", u"FilePath"), value);
    else if (old.isNull())
        QVERIFY(!QFileInfo::exists(path));
    else
        QCOMPARE(readFile(path), old);
    // The listing includes hidden names, so a temporary file left by a save, failed or not, would
    // show up here.
    const QStringList expected = old.isNull() && !saved ? QStringList{} : QStringList{u"cartsend.ini"_s};
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
}

void IniFileTest::settingsPath_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");
    QTest::newRow("no extension") << "/opt/korvane/cartsend"
                                  << "/opt/korvane/cartsend.ini";
    // The dot belongs to a folder name, so the extension is added to the file name and the path is
    // not cut at "/opt/k".
    QTest::newRow("dot in a folder only") << "/opt/k.v2/cartsend"
                                          << "/opt/k.v2/cartsend.ini";
    QTest::newRow("extension replaced") << "C:/Tools/cartsend.exe"
                                        << "C:/Tools/cartsend.ini";
    QTest::newRow("last extension only") << "/a/cartsend.x.y"
                                         << "/a/cartsend.x.ini";
    // A dot that starts the name does not begin an extension; replacing from there would leave
    // just ".ini".
    QTest::newRow("leading dot kept") << "/a/.cartsend"
                                      << "/a/.cartsend.ini";
}

void IniFileTest::settingsPath() {
    QFETCH(QString, executable);
    QFETCH(QString, settings);
    QCOMPARE(cartsend::settingsPathFor(executable), settings);
}

// Supplies main with a QCoreApplication, which needs no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(IniFileTest)
#include "ini_file_test.moc"
