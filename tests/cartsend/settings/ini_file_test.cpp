/*
 * These tests check how IniFile reads, changes and saves a settings file, and how settingsPathFor
 * derives that file's path. A typical test writes raw bytes into a temporary folder, builds an
 * IniFile on them, sets values in memory, saves, and compares the bytes on disk or what a second
 * IniFile reads back. Rejected values and failed saves surface as SettingsError, whose exact text
 * is part of what is tested. Saves that need a size limit or another user run in a forked child,
 * since both would stay with the test process.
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
int saveInChild(const QString& path, const QString& value, rlim_t sizeLimit, uid_t user,
                const QString& expectedError = {}) {
    // The child gets a copy of the test process, so the lowered limit, the ignored signal and the
    // changed user end with it.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // By default the signal would end the process at the first write past the limit, and save
        // would get no error to report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The order matters: groups go first, because once setuid has given up root the process
        // may no longer change them. User 0 means no switch at all.
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(3);
        // Soft and hard limit are equal. Lowering them needs no privilege, so this works after the
        // user switch too.
        const rlimit limit{sizeLimit, sizeLimit};
        if (sizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        // Built only after the switch, so the file is also read with the other user's rights, not
        // just written.
        IniFile file(path);
        file.setValue(u"User", u"FilePath", value);
        try {
            file.save();
        } catch (const SettingsError& error) {
            // The child leaves through _exit on each path: returning would run the remaining tests
            // a second time, and exit would flush output buffers copied from the parent.
            const QString expected = expectedError.isEmpty() ? "Unable to write to " + path : expectedError;
            ::_exit(error.what() == expected.toStdString() ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    // A child ended by a signal has no exit status. It gives -1, which matches neither status a
    // test expects, so a crash cannot pass for a refused save.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the suffix runs once per row, fetching the columns by name; the names and
// types in addColumn and QFETCH must therefore agree.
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
    void cutsOnACharacterBoundary_data();
    void cutsOnACharacterBoundary();
    void unstorableValues_data();
    void unstorableValues();
    void lineBreakAddsNoKey();
    void unreadableFileIsNeverReplaced_data();
    void unreadableFileIsNeverReplaced();
    void unreadableForTheUserIsNeverReplaced();
    void keepsTheByteOrderMark();
    void keepsItsPermissions_data();
    void keepsItsPermissions();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void unwritableFileThrows_data();
    void unwritableFileThrows();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();

    void settingsPath_data();
    void settingsPath();

private:
    // Owns the folder of the current test and deletes it with its contents when replaced or
    // destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path inside m_dir. init only names it; the file does not exist until a test creates it.
    QString m_path;
};

// Qt Test calls this before each test and before each data row, so no row sees files from an
// earlier one. If it fails, the test is not run.
void IniFileTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("cartsend.ini"));
}

// An expected empty string stands for both an absent key and a key with an empty value, as value
// does not tell them apart here.
void IniFileTest::readsFilesOfOtherPrograms_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("comPort");
    // clang-format off
    QTest::newRow("CR LF line ends")     << "[User]\r\nFilePath=C:\\x1.bin\r\nComPort=COM3\r\n"_ba  << "C:\\x1.bin"   << "COM3";
    // Blanks and tabs around the name and the value are dropped, but the one inside "/a b.bin"
    // stays.
    QTest::newRow("blanks around =")     << "[User]\n  FilePath =  /a b.bin  \nComPort\t=\tCOM4\n"_ba << "/a b.bin"     << "COM4";
    QTest::newRow("case of names")       << "[user]\nfilepath=/x.bin\nCOMPORT=COM2\n"_ba             << "/x.bin"       << "COM2";
    // Semicolons, quotes and further equals signs after the first one belong to the value: nothing
    // is unquoted or taken for a trailing comment.
    QTest::newRow("raw text after =")    << "[User]\nFilePath=/a;b,c=\"d\".bin\n"_ba                 << "/a;b,c=\"d\".bin" << "";
    QTest::newRow("key of other section")<< "[Other]\nComPort=COM9\n[User]\nFilePath=/u.bin\n"_ba    << "/u.bin"       << "";
    // With COM1 and then COM2 for one key, the first wins.
    QTest::newRow("first duplicate")     << "[User]\nComPort=COM1\nComPort=COM2\n"_ba                << ""             << "COM1";
    QTest::newRow("comment is no key")   << "[User]\n;ComPort=COM7\n#FilePath=/c.bin\n"_ba           << ""             << "";
    QTest::newRow("no final line end")   << "[User]\nComPort=/dev/ttyUSB0"_ba                        << ""             << "/dev/ttyUSB0";
    QTest::newRow("UTF-8 value")         << "[User]\nFilePath=/home/j\xc3\xbcrgen/sp\xc3\xa9l.bin\n"_ba << QString::fromUtf8("/home/j\xc3\xbcrgen/sp\xc3\xa9l.bin") << "";
    QTest::newRow("empty value")         << "[User]\nFilePath=\nComPort=\n"_ba                        << ""             << "";
    // A key above the first section header belongs to no section, so looking it up in User finds
    // nothing.
    QTest::newRow("key before any section") << "ComPort=COM5\n[User]\n"_ba                           << ""             << "";
    QTest::newRow("empty file")          << QByteArray()                                             << ""             << "";
    // The three mark bytes must be skipped, or the first line would not be recognised as the User
    // header.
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
    QTest::newRow("empty") << QString();
}

// Starts without a file, so this also covers save creating one. The value is read through a second
// IniFile to make sure it comes from disk and not from the memory of the first.
void IniFileTest::valuesRoundTripUnchanged() {
    QFETCH(QString, value);
    IniFile written(m_path);
    written.setValue(u"User", u"FilePath", value);
    written.save();
    QCOMPARE(IniFile(m_path).value(u"User", u"FilePath"), value);
    // Raw, as other programs expect it.
    QCOMPARE(readFile(m_path), "[User]\nFilePath="_ba + value.toUtf8() + '\n');
}

// The input mixes line kinds that a plain rewrite would lose: comments, blank lines, foreign
// sections and a line with no equals sign. The ComPort in Other must not be mistaken for the one
// missing from User.
void IniFileTest::writingKeepsOtherLines() {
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
    file.setValue(u"User", u"ComPort", QStringLiteral("COM3"));
    file.save();

    // Only two lines differ. The existing key keeps its spelling FILEPATH but loses the blanks
    // around the equals sign, and the new ComPort goes after the last filled line of [user],
    // before the blank line that separates the sections. Both use the file's CR LF ends.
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

// The last line has no line end. Save must add one before appending, or the new header would run
// into "A=1"; it also puts a blank line between the sections. Keys set to an empty value are still
// written.
void IniFileTest::addsMissingSectionAndKeys() {
    QVERIFY(writeFile(m_path, "[Other]\nA=1"_ba));
    IniFile file(m_path);
    file.setValue(u"User", u"FilePath", QString());
    file.setValue(u"User", u"ComPort", QString());
    file.save();
    QCOMPARE(readFile(m_path), "[Other]\nA=1\n\n[User]\nFilePath=\nComPort=\n"_ba);
}

// Reading cuts an overlong value instead of failing, whereas setting one is refused. FilePath has
// 3000 characters and is cut to kValueLimit; ComPort has exactly that many and must come back
// whole.
void IniFileTest::cutsLongValues() {
    const QString longValue = QString(3000, QLatin1Char('a'));
    QVERIFY(writeFile(m_path, "[User]\nFilePath=" + longValue.toLatin1() +
                                  "\nComPort=" + QByteArray(IniFile::kValueLimit, 'b') + '\n'));
    const IniFile file(m_path);
    QCOMPARE(file.value(u"User", u"FilePath"), longValue.left(IniFile::kValueLimit));
    QCOMPARE(file.value(u"User", u"ComPort"), QString(IniFile::kValueLimit, QLatin1Char('b')));
}

void IniFileTest::cutsOnACharacterBoundary_data() {
    const QString game = QString::fromUtf8("\xF0\x9F\x8E\xAE");  // U+1F3AE, two UTF-16 units
    const QString accent = QString::fromUtf8("\xC3\xA9");        // two bytes in the file
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("read");
    // The pair takes UTF-16 units 2047 and 2048. A plain cut at 2047 would keep its first half
    // only, so the whole pair goes and 2046 units remain.
    QTest::newRow("pair across the limit") << QString(2046, u'a') + game + u"b"_s << QString(2046, u'a');
    // Here the pair takes units 2046 and 2047, so it just fits and only the b is dropped.
    QTest::newRow("pair ending at the limit")
        << QString(2045, u'a') + game + u"b"_s << QString(2045, u'a') + game;
    // 2100 characters are 4200 bytes in the file. 2047 characters remain, which is 4094 bytes; a
    // limit on bytes would have kept about half as many.
    QTest::newRow("two-byte characters count once") << accent.repeated(2100) << accent.repeated(2047);
}

// The limit counts characters, never bytes of the file, and never leaves
// half a character behind.
void IniFileTest::cutsOnACharacterBoundary() {
    QFETCH(QString, value);
    QFETCH(QString, read);
    QVERIFY(writeFile(m_path, "[User]\nFilePath=" + value.toUtf8() + '\n'));
    QCOMPARE(IniFile(m_path).value(u"User", u"FilePath"), read);
}

// An empty reason marks a value that can be stored. The others would change on reading: a line
// break ends the value, outer blanks are trimmed, and anything past 2047 characters is cut.
void IniFileTest::unstorableValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    // clang-format off
    QTest::newRow("line feed")          << u"/roms/a\nComPort=/dev/ttyS9"_s << u"it holds a line break"_s;
    QTest::newRow("carriage return")    << u"/roms/a\rb.bin"_s            << u"it holds a line break"_s;
    QTest::newRow("trailing blank")     << u"/roms/game.bin "_s           << u"it ends in a blank"_s;
    QTest::newRow("trailing tab")       << u"/roms/game.bin\t"_s          << u"it ends in a blank"_s;
    QTest::newRow("leading blank")      << u" ttyUSB0"_s                  << u"it starts with a blank"_s;
    QTest::newRow("over the limit")     << QString(2048, u'x')            << u"it is longer than 2047 characters"_s;
    QTest::newRow("at the limit")       << QString(2047, u'x')            << QString();
    QTest::newRow("blank inside")       << u"/roms/my game.bin"_s         << QString();
    QTest::newRow("= ; # and quotes")   << u"/r/\"q\" = #1;a.bin"_s        << QString();
    QTest::newRow("empty")              << QString()                      << QString();
    // clang-format on
}

// What would not read back exactly is refused and leaves the file as it was;
// everything else is written and read back as it is.
void IniFileTest::unstorableValues() {
    QFETCH(QString, value);
    QFETCH(QString, reason);
    const QByteArray before = "[User]\nFilePath=/old.bin\n"_ba;
    QVERIFY(writeFile(m_path, before));
    // The static check must give the same verdict as the real attempt below, so a caller can ask
    // before setting.
    QCOMPARE(IniFile::unstorableReason(value), reason);
    IniFile file(m_path);
    // Either outcome may be right, depending on the row: returning requires an empty reason,
    // throwing requires a filled one.
    try {
        file.setValue(u"User", u"FilePath", value);
        file.save();
        QVERIFY2(reason.isEmpty(), "an unstorable value was written");
        QCOMPARE(IniFile(m_path).value(u"User", u"FilePath"), value);
    } catch (const SettingsError& error) {
        QVERIFY2(!reason.isEmpty(), error.what());
        // The message names the file, the key and the reason, in that order and in these words.
        QCOMPARE(QString::fromUtf8(error.what()),
                 u"Unable to write to "_s + m_path + u": the FilePath value cannot be kept, as "_s + reason);
        QCOMPARE(readFile(m_path), before);
    }
}

// A file name with a line break, written raw, would give the file a
// ComPort key that names a device nobody chose.
void IniFileTest::lineBreakAddsNoKey() {
    // The refused call must leave the object as it was: the later save still works, writes the
    // earlier ComPort, and adds neither an Other section nor the injected key.
    IniFile file(m_path);
    file.setValue(u"User", u"ComPort", u"/dev/ttyUSB0"_s);
    QVERIFY_THROWS_EXCEPTION(
        SettingsError, file.setValue(u"Other", u"FilePath", u"/roms/a.bin\n[User]\nComPort=/dev/ttyS9"_s));
    file.save();
    QCOMPARE(readFile(m_path), "[User]\nComPort=/dev/ttyUSB0\n"_ba);
}

void IniFileTest::unreadableFileIsNeverReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("over 64 KiB") << "large"
                                 << "larger than 64 KiB";
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("not UTF-8") << "latin1"
                               << "not valid text";
}

// Saved over, such a file would lose whatever else it held: it is left as
// it is and the save says why, whatever was set.
void IniFileTest::unreadableFileIsNeverReplaced() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QByteArray before;
    // 78 KiB of padding exceeds the 64 KiB limit. The ComPort behind it must read as empty, so a
    // file that is too large is not read in part.
    if (kind == "large")
        before = "[Other]\nA=" + QByteArray(78 * 1024, 'a') + "\n[User]\nComPort=COM3\n";
    // The byte FC is a letter in Latin-1 but can never occur in UTF-8, which makes the whole file
    // invalid text.
    if (kind == "latin1")
        before = "[User]\nFilePath=C:\\Spiele\\M\xFCll.bin\n"_ba;
    // For the FIFO, before stays empty, which later skips the comparison of contents.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0644), 0);
    else
        QVERIFY(writeFile(m_path, before));

    // Construction does not throw on such a file. It records the reason in readFailure, values
    // read as empty, setValue is still accepted, and only save refuses.
    IniFile file(m_path);
    QCOMPARE(file.readFailure(), reason);
    QCOMPARE(file.value(u"User", u"ComPort"), QString());
    file.setValue(u"User", u"ComPort", u"/dev/ttyUSB0"_s);
    try {
        file.save();
        QFAIL("the unreadable file was saved over");
    } catch (const SettingsError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), u"The settings were not saved: "_s + m_path +
                                                      u" could not be read ("_s + reason +
                                                      u"). It is left as it is."_s);
    }
    if (!before.isEmpty())
        QCOMPARE(readFile(m_path), before);
    // The folder must hold nothing but the original, so no temporary file was left behind.
    // QDir::System is needed for the FIFO to be listed at all.
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{u"cartsend.ini"_s});
}

// A file the user may write but not read, in a folder the user may write.
void IniFileTest::unreadableForTheUserIsNeverReplaced() {
    // Root is needed to switch users in the child, and root itself reads files whatever their
    // mode, so the failure cannot be provoked in this process.
    if (::geteuid() != 0)
        QSKIP("needs root to run the save as another user");
    const QByteArray before = "[Other]\nA=1\n[User]\nComPort=COM3\n"_ba;
    QVERIFY(writeFile(m_path, before));
    // 0222 allows writing but not reading. With 0777 on the folder, nothing but save's own refusal
    // keeps the file from being replaced.
    QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), 0222), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    const QString expected = u"The settings were not saved: "_s + m_path +
                             u" could not be read (Permission denied). It is left as it is."_s;
    QCOMPARE(saveInChild(m_path, u"/new.bin"_s, RLIM_INFINITY, 65534, expected), 0);
    // The parent still runs as root, so it can read the file in spite of its mode.
    QCOMPARE(readFile(m_path), before);
}

void IniFileTest::keepsItsPermissions_data() {
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the file") << false;
    QTest::newRow("through a link") << true;
}

// A settings file the user keeps private stays so, and a link to it stays
// a link.
void IniFileTest::keepsItsPermissions() {
    // Both rows check the same target file. They differ only in the path given to IniFile: the
    // target itself, or m_path as a link to it.
    QFETCH(bool, throughLink);
    const QString target = m_dir->filePath(u"private.ini"_s);
    QVERIFY(writeFile(target, "[User]\nComPort=COM1\n"_ba));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    const QString path = throughLink ? m_path : target;
    if (throughLink)
        QVERIFY(QFile::link(target, m_path));
    // Under mask 022 a file newly created with the usual 0666 would end up as 0644. Fixing the
    // mask makes sure that 0600 afterwards means the old mode was kept, not that a strict mask hid
    // the loss. The mask belongs to the whole process, so it is put back.
    const mode_t mask = ::umask(022);
    IniFile file(path);
    file.setValue(u"User", u"ComPort", u"/dev/ttyUSB0"_s);
    file.save();
    ::umask(mask);
    QCOMPARE(readFile(target), "[User]\nComPort=/dev/ttyUSB0\n"_ba);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    // Masking with 07777 drops the file type bits and keeps the permission bits.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    // Without a link nothing was created at m_path, so isSymLink is false there as well.
    QCOMPARE(QFileInfo(m_path).isSymLink(), throughLink);
}

// The mark must be both skipped on reading and written back. If it hid the header, save would
// append a second User section instead of changing COM3 in place.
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
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "";
    QTest::newRow("over 64 KiB") << "large"
                                 << "";
    QTest::newRow("64 KiB") << "limit"
                            << "COM3";
}

// Anything else reads as an unreadable file would, at once: empty values.
void IniFileTest::onlyRegularFilesAreRead() {
    QFETCH(QString, kind);
    QFETCH(QString, comPort);
    // The FIFO is made for each row but used by two: renamed to m_path in one, reached through a
    // link in the other.
    const QByteArray fifo = QFile::encodeName(m_dir->filePath(u"settings.fifo"_s));
    QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
    // The trailing semicolon opens a comment line, so the padding added below is ignored and
    // ComPort stays readable.
    const QByteArray content = "[User]\nComPort=COM3\n;"_ba;
    if (kind == "fifo")
        QCOMPARE(::rename(fifo.constData(), QFile::encodeName(m_path).constData()), 0);
    if (kind == "zero")
        QVERIFY(QFile::link(u"/dev/zero"_s, m_path));
    if (kind == "link to fifo")
        QVERIFY(QFile::link(QFile::decodeName(fifo), m_path));
    // The content is 21 bytes, so 65515 bytes of padding make exactly 65536, the largest size
    // still read. For "large" the comparison adds 1, giving 65537.
    if (kind == "large" || kind == "limit")
        QVERIFY(writeFile(m_path, content + QByteArray(64 * 1024 - content.size() + (kind == "large"), 'x')));

    // Opening a FIFO that has no writer normally blocks, and /dev/zero never ends. The constructor
    // has to turn both away without waiting or reading on.
    QElapsedTimer timer;
    timer.start();
    const IniFile file(m_path);
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(file.value(u"User", u"ComPort"), comPort);
}

void IniFileTest::unwritableFileThrows_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("directoryInPlace");
    QTest::newRow("folder missing") << "missing/cartsend.ini" << false;
    QTest::newRow("directory in its place") << "cartsend.ini" << true;
}

// Neither path makes the constructor or setValue throw; the failure shows in save. The directory
// gives the write error too, not the "could not be read" text.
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
    // The directory must survive the failed save, and in the other row nothing may have been
    // created at the path.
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
    // The old file is 38 bytes and the new one would be 114, as an 84-character path replaces
    // "/old.bin".
    QTest::newRow("size limit, old file")     << old          << qint64(16)              << false << false;
    // 46 bytes leave room for the old 38 but not for the new 114, so the write fails partway,
    // beyond the length of the old file.
    QTest::newRow("limit above old size"   ) << old          << qint64(old.size() + 8)  << false << false;
    // No second file can be created in this folder, so the save can only succeed by writing into
    // the existing one.
    QTest::newRow("locked folder")            << old          << qint64(-1)              << true  << true;
    // The hardest case: the file itself has to be written, the write hits the limit, and the old
    // content must still be there afterwards.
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
        // QTemporaryDir makes its folder accessible to the owner only. Group and others get read
        // and enter rights here, or the other user could not reach the locked folder inside.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadGroup | QFile::ExeGroup |
                                                         QFile::ReadOther | QFile::ExeOther));
    }
    const QString path = folder + u"/cartsend.ini"_s;
    // A null array means no file is created, which is different from an empty file.
    if (!old.isNull()) {
        QVERIFY(writeFile(path, old));
        if (lockedFolder)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
    }
    // 0555 lets the other user enter and list the folder but not create, rename or delete anything
    // in it. The file was made writable above, so only the folder stands in the way.
    if (lockedFolder)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const QString value = u"/home/user/roms/"_s + QString(64, u'x') + u".bin"_s;

    const int status = saveInChild(path, value, sizeLimit < 0 ? RLIM_INFINITY : rlim_t(sizeLimit), user);
    // 1 means save returned and 0 that it threw "Unable to write to" with the path; any other
    // status fails the row.
    QCOMPARE(status, saved ? 1 : 0);
    if (saved)
        QCOMPARE(IniFile(path).value(u"User", u"FilePath"), value);
    else if (old.isNull())
        QVERIFY(!QFileInfo::exists(path));
    else
        QCOMPARE(readFile(path), old);
    // A listing with anything more would show a leftover temporary file. If there was no old file,
    // a failed save must leave the folder empty.
    const QStringList expected = old.isNull() && !saved ? QStringList{} : QStringList{u"cartsend.ini"_s};
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
}

// Only a dot inside the file name starts an extension, and only the last one counts:
// "cartsend.x.y" becomes "cartsend.x.ini". A dot in a folder name or at the start of the file name
// does not count, so ".ini" is appended there.
void IniFileTest::settingsPath_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");
    QTest::newRow("no extension") << "/opt/korvane/cartsend"
                                  << "/opt/korvane/cartsend.ini";
    QTest::newRow("dot in a folder only") << "/opt/k.v2/cartsend"
                                          << "/opt/k.v2/cartsend.ini";
    QTest::newRow("extension replaced") << "C:/Tools/cartsend.exe"
                                        << "C:/Tools/cartsend.ini";
    QTest::newRow("last extension only") << "/a/cartsend.x.y"
                                         << "/a/cartsend.x.ini";
    QTest::newRow("leading dot kept") << "/a/.cartsend"
                                      << "/a/.cartsend.ini";
}

void IniFileTest::settingsPath() {
    QFETCH(QString, executable);
    QFETCH(QString, settings);
    QCOMPARE(cartsend::settingsPathFor(executable), settings);
}

// Creates a QCoreApplication, so the tests run without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(IniFileTest)
#include "ini_file_test.moc"
