// Archives loaded in the window: one image loads as if it were the file,
// several are offered in a list, none is refused as an invalid image.

#include "romfix/ui/patcher_window.h"
#include "scripted_prompts.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/drops.h"
#include "tests/support/romfix_fixtures.h"
#include "value_labels.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using romfix::PatcherWindow;
using romfix::testing::ArchiveFormat;
using romfix::testing::headerWithTitleAbc;
using romfix::testing::hex;
using romfix::testing::kValueLabels;
using romfix::testing::Member;
using romfix::testing::readFile;
using romfix::testing::ScriptedPrompts;

// What is done to an archive once written.
enum class Damage { None, Encrypted, Crc };

// QFETCH and addColumn carry this enum through QVariant, which is what the metatype declaration
// provides. It has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(ArchiveFormat)
Q_DECLARE_METATYPE(Damage)

namespace {

// First line of the box when the content itself is turned down. The rows for a missing file or a
// member that cannot be read expect other wording without it.
const QString kNotValid = QStringLiteral("Not a valid Vectrex ROM image!");

// Patched: one JSR $F14C, 25 bytes grow to 50.
QByteArray intpiaImage() {
    // The header is 22 bytes, so the three bytes of the call make 25. Tests expect Label7 to read
    // 1 for this image and 0 for the other one.
    return headerWithTitleAbc() + hex("BD F1 4C");
}

// Patched: two value changes, nothing appended, 30 bytes.
QByteArray dcntrlImage() {
    // Two equal four-byte groups after the 22-byte header make 30. On patching, each 9F becomes
    // DF, which is why the size stays the same and Label11 reads 2.
    return headerWithTitleAbc() + hex("86 9F 97 02  86 9F 97 02");
}

}  // namespace

// Each test scripts the answers first, then drives the window by button or drop, then checks what
// the prompts recorded and what the labels show. Helpers stand outside the slots section because
// Qt Test would run an argument-free private slot as a test of its own.
class ArchiveLoadTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup by name around every test function, and around each data row
    // too, so no row sees the window or folder of the one before.
    void init();
    void cleanup();

    // The _data suffix ties a table to the test of the same name, which then runs once per row.
    void oneImageLoadsAsTheFile_data();
    void oneImageLoadsAsTheFile();
    void severalImagesAskWhich();
    void cancelledChoiceEndsTheLoad();
    void noImageIsRefused_data();
    void noImageIsRefused();
    void memberRefusedSaysWhy_data();
    void memberRefusedSaysWhy();
    void droppedArchiveLoads();
    void openDialogOffersArchivesAndSaveDoesNot();

private:
    // The name must be the object name of an existing label, since the result of findChild is used
    // without a check.
    QString label(const QString& name) const { return m_window->findChild<QLabel*>(name)->text(); }
    bool saveEnabled() const { return m_window->findChild<QPushButton*>("Save_Button")->isEnabled(); }
    void load(const QString& path);
    void save(const QString& path);
    QString archive(const QString& name, ArchiveFormat format, const QList<Member>& members);

    // Declaration order matters: members are destroyed in reverse, so the window goes before the
    // prompts it was built on, and the folder goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<PatcherWindow> m_window;
};

void ArchiveLoadTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here or at the exposure check below makes Qt Test skip the test function instead
    // of running it on a half-built fixture.
    QVERIFY(m_dir->isValid());
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_window = std::make_unique<PatcherWindow>(*m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void ArchiveLoadTest::cleanup() {
    // Catches any prompt the window raised without a scripted answer, even where the test body did
    // not look for it.
    QCOMPARE(m_prompts->unscripted, 0);
    // The window works through the prompts object, so it is released first.
    m_window.reset();
    m_prompts.reset();
    m_dir.reset();
}

void ArchiveLoadTest::load(const QString& path) {
    // The answer must be in place before the click: mouseClick delivers its events directly, so
    // the dialog is asked for and the load is done by the time it returns. Callers therefore check
    // labels without waiting.
    m_prompts->answerOpen(path);
    QTest::mouseClick(m_window->findChild<QPushButton*>("Load_Button"), Qt::LeftButton);
}

void ArchiveLoadTest::save(const QString& path) {
    // As in load, the answer comes first. A disabled button ignores the click, so an image has to
    // be loaded by then.
    m_prompts->answerSave(path);
    QTest::mouseClick(m_window->findChild<QPushButton*>("Save_Button"), Qt::LeftButton);
}

QString ArchiveLoadTest::archive(const QString& name, ArchiveFormat format, const QList<Member>& members) {
    const QString path = m_dir->filePath(name);
    const QString complaint = romfix::testing::writeArchive(path, format, members);
    // QVERIFY contains a plain return and cannot be used in a function that returns a value. The
    // complaint is only logged and the path still returned; the checks of the calling test then
    // show the failure.
    if (!complaint.isEmpty())
        qWarning("archive not written: %s", qPrintable(complaint));
    return path;
}

void ArchiveLoadTest::oneImageLoadsAsTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ArchiveFormat>("format");
    QTest::addColumn<QString>("member");  // as the input panel shows it

    QTest::newRow("zip") << "games.zip" << ArchiveFormat::Zip << "sub/game.bin";
    QTest::newRow("7z") << "games.7z" << ArchiveFormat::SevenZip << "sub/game.bin";
    QTest::newRow("tar") << "games.tar" << ArchiveFormat::Tar << "sub/game.bin";
    QTest::newRow("tar.gz") << "games.tar.gz" << ArchiveFormat::TarGz << "sub/game.bin";
    // Covers both the short suffix and matching without regard to case.
    QTest::newRow("tgz, upper case") << "GAMES.TGZ" << ArchiveFormat::TarGz << "sub/game.bin";
    // The gz row expects the archive's name without .gz as the member name, with no folder part.
    QTest::newRow("gz") << "game.bin.gz" << ArchiveFormat::Gzip << "game.bin";
}

void ArchiveLoadTest::oneImageLoadsAsTheFile() {
    QFETCH(QString, name);
    QFETCH(ArchiveFormat, format);
    QFETCH(QString, member);

    // Beside the image, members that are no images are not offered (a .gz
    // holds the first one only).
    const QString path =
        archive(name, format,
                {Member(member.toUtf8(), intpiaImage()), Member("notes/readme.txt", "not an image"),
                 Member("sub/", {}, romfix::testing::MemberType::Folder)});
    // The image is listed first in the archive because the gz row keeps nothing else.
    load(path);

    // With a single image among the members there is nothing to choose, so the list must not
    // appear.
    QVERIFY(m_prompts->choices.isEmpty());
    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(label("Label1"), path + ':' + member);
    QCOMPARE(label("Label2"), "25 bytes");
    QCOMPARE(label("Label3"), "g GCE 1982");
    QCOMPARE(label("Label7"), "1");
    QCOMPARE(label("Label24"), "50 bytes");
    QVERIFY(saveEnabled());

    // Named after the member, in the archive's folder.
    const QString out = m_dir->filePath("game-patched.bin");
    // The suggested name drops the member's folder: sub/game.bin gives game-patched.bin beside the
    // archive, not in a sub folder.
    save(out);
    QCOMPARE(m_prompts->suggestedSavePaths, QStringList{out});
    QCOMPARE(readFile(out).size(), 50);
    // The first 22 bytes are the header, which must come through patching unchanged; the growth
    // from 25 to 50 comes after it.
    QCOMPARE(readFile(out).left(22), headerWithTitleAbc());
}

void ArchiveLoadTest::severalImagesAskWhich() {
    const QString path =
        archive("two.zip", ArchiveFormat::Zip,
                {Member("first.bin", intpiaImage()), Member("sub/second.bin", dcntrlImage())});
    // The index counts from zero, so 1 picks sub/second.bin. The two images differ in size and in
    // patch counts, so loading the wrong one would show 25 bytes and a 1 in Label7.
    m_prompts->answerChoice(1);
    load(path);

    QCOMPARE(m_prompts->choices.size(), 1);
    const romfix::ItemChoiceSpec& choice = m_prompts->choices[0];
    QCOMPARE(choice.title, "Load");
    QCOMPARE(choice.text, path + "\nholds 2 ROM images. Choose the one to load:");
    // Items carry the full member path, in the order in which the members were written.
    QCOMPARE(choice.items, QStringList({"first.bin", "sub/second.bin"}));
    QVERIFY(m_prompts->boxes.isEmpty());
    // The second one, not the first.
    QCOMPARE(label("Label1"), path + ":sub/second.bin");
    QCOMPARE(label("Label2"), "30 bytes");
    QCOMPARE(label("Label7"), "0");
    QCOMPARE(label("Label11"), "2");
    QCOMPARE(label("Label24"), "30 bytes");
    QVERIFY(saveEnabled());

    const QString out = m_dir->filePath("second-patched.bin");
    save(out);
    QCOMPARE(m_prompts->suggestedSavePaths, QStringList{out});
    // Both 9F bytes have become DF and everything else is as before, still 22 + 8 = 30 bytes.
    QCOMPARE(readFile(out), headerWithTitleAbc() + hex("86 DF 97 02  86 DF 97 02"));
}

void ArchiveLoadTest::cancelledChoiceEndsTheLoad() {
    load(romfix::testing::writeFile(*m_dir, "earlier.bin", intpiaImage()));
    // Proves that there was something to clear; otherwise the empty labels at the end would also
    // hold for a window that ignored the cancel.
    QVERIFY(saveEnabled());

    const QString path = archive("two.tar", ArchiveFormat::Tar,
                                 {Member("a.bin", intpiaImage()), Member("b.bin", dcntrlImage())});
    m_prompts->cancelChoice();
    load(path);

    // As after a cancelled file dialog: cleared, nothing loaded, no box.
    QCOMPARE(m_prompts->choices.size(), 1);
    QVERIFY(m_prompts->boxes.isEmpty());
    // A null QString equals an empty one, so this asks that every value label be blank.
    QCOMPARE(romfix::testing::valueLabelTexts(*m_window), QStringList(kValueLabels.size(), QString()));
    QVERIFY(!saveEnabled());
}

void ArchiveLoadTest::noImageIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("write");        // else nothing is at the path
    QTest::addColumn<QByteArray>("bytes");  // written as they are when not empty, else an archive
    QTest::addColumn<QString>("text");      // %1 is the path

    // The not-valid text, then the archive and why, as romfix-cli gives it.
    QTest::newRow("no image member") << "docs.zip" << true << QByteArray()
                                     << kNotValid + "\n%1: no images found";
    QTest::newRow("not an archive")
        << "fake.zip" << true << QByteArray("just some text\n")
        << kNotValid + "\n%1: no zip central directory: not a zip archive, or a damaged or cut-off one";
    // These bytes are a good image, but the .gz name decides how they are read, so they are
    // refused and not loaded as a plain file.
    QTest::newRow("not gzip data") << "fake.bin.gz" << true << intpiaImage()
                                   << kNotValid + "\n%1: not gzip-compressed data";
    // With write false the path stays empty on disk. The expected text then names the path and the
    // missing file, without the not-valid line.
    QTest::newRow("missing archive") << "missing.7z" << false << QByteArray() << "%1\nFile not found!";
    QTest::newRow("missing gz") << "missing.bin.gz" << false << QByteArray() << "%1\nFile not found!";
}

void ArchiveLoadTest::noImageIsRefused() {
    QFETCH(QString, name);
    QFETCH(bool, write);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    // Fills the labels and enables Save first, so the final checks show that a refused load clears
    // the earlier image.
    load(romfix::testing::writeFile(*m_dir, "earlier.bin", intpiaImage()));
    const QString path = m_dir->filePath(name);
    // Three cases: write with empty bytes builds a zip without an image, write with bytes stores
    // them raw, and no write leaves the path missing.
    if (write && bytes.isEmpty())
        archive(name, ArchiveFormat::Zip, {Member("readme.txt", "no image here")});
    else if (write)
        QVERIFY(romfix::testing::writeFile(path, bytes));
    load(path);

    QVERIFY(m_prompts->choices.isEmpty());
    QCOMPARE(m_prompts->boxes.size(), 1);
    // replace changes the string in place, so it works on a copy of the fetched text and puts the
    // path where %1 stands.
    QCOMPARE(m_prompts->boxes[0].text, QString(text).replace("%1", path));
    QCOMPARE(m_prompts->boxes[0].title, "Load");
    QCOMPARE(m_prompts->boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(m_prompts->boxes[0].buttons, QMessageBox::Ok);
    QCOMPARE(romfix::testing::valueLabelTexts(*m_window), QStringList(kValueLabels.size(), QString()));
    QVERIFY(!saveEnabled());
}

void ArchiveLoadTest::memberRefusedSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ArchiveFormat>("format");
    QTest::addColumn<QByteArray>("bytes");  // of sub/game.bin
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("images");    // of these bytes; the second one is picked
    QTest::addColumn<QString>("text");  // %1 is the archive's path

    const QString unread = QStringLiteral("%1:sub/game.bin\nThe image could not be read: ");
    QTest::newRow("encrypted zip member")
        << "secret.zip" << ArchiveFormat::Zip << intpiaImage() << Damage::Encrypted << 1
        << unread + "Passphrase required for this entry";
    // The choice list still appears for encrypted members; the refusal comes only once the picked
    // one is read, and it names sub/game2.bin.
    QTest::newRow("encrypted zip, second member picked")
        << "secret.zip" << ArchiveFormat::Zip << intpiaImage() << Damage::Encrypted << 2
        << "%1:sub/game2.bin\nThe image could not be read: Passphrase required for this entry";
    QTest::newRow("gz with a wrong CRC")
        << "game.bin.gz" << ArchiveFormat::Gzip << intpiaImage() << Damage::Crc << 1
        << "%1:game.bin\nThe image could not be read: damaged gzip data: CRC error";
    QTest::newRow("tar.gz with a wrong CRC") << "games.tgz" << ArchiveFormat::TarGz << intpiaImage()
                                             << Damage::Crc << 1 << unread + "damaged gzip data: CRC error";
    // 40000 bytes of 0x12 lack the header as well, yet the size is the reason expected, so it
    // takes precedence over the header.
    QTest::newRow("member too large")
        << "big.7z" << ArchiveFormat::SevenZip << QByteArray(40000, '\x12') << Damage::None << 1
        << kNotValid + "\n%1:sub/game.bin: 40000 bytes; an image holds at most 32768";
    // Unlike readme.txt in noImageIsRefused, which counts as no image found, this .bin member is
    // found and then refused with its own reason.
    QTest::newRow("member without the header")
        << "plain.tar" << ArchiveFormat::Tar << QByteArray("hello") << Damage::None << 1
        << kNotValid + "\n%1:sub/game.bin: it does not start with the \"g GCE \" header";
}

// A member found but refused: the box says which one and why, the window
// stays empty.
void ArchiveLoadTest::memberRefusedSaysWhy() {
    QFETCH(QString, name);
    QFETCH(ArchiveFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(Damage, damage);
    QFETCH(int, images);
    QFETCH(QString, text);

    load(romfix::testing::writeFile(*m_dir, "earlier.bin", intpiaImage()));
    const QString path = m_dir->filePath(name);
    QList<Member> members{Member("sub/game.bin", bytes)};
    if (images == 2)
        members << Member("sub/game2.bin", bytes);
    // Calls writeArchive directly instead of the archive helper, both to pass a passphrase and to
    // stop the test at once if writing fails. A null passphrase leaves the members unencrypted.
    const QString complaint = romfix::testing::writeArchive(path, format, members,
                                                            damage == Damage::Encrypted ? "secret" : nullptr);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    if (damage == Damage::Crc) {
        // The first byte of the trailer's CRC-32.
        QByteArray archived = readFile(path);
        // A gzip file ends with four bytes of CRC-32 and four of length, so in a 100-byte file the
        // CRC starts at index 92. Flipping one bit makes it wrong whatever its value, while the
        // compressed data and the length stay intact, so no other error can come first.
        archived[archived.size() - 8] = char(archived[archived.size() - 8] ^ 0x01);
        QVERIFY(romfix::testing::writeFile(path, archived));
    }
    if (images == 2)
        m_prompts->answerChoice(1);
    load(path);

    // A choice is asked for only when there are two images; with one, the refusal comes without a
    // list.
    QCOMPARE(m_prompts->choices.size(), images == 2 ? 1 : 0);
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, QString(text).replace("%1", path));
    QCOMPARE(m_prompts->boxes[0].title, "Load");
    QCOMPARE(m_prompts->boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(m_prompts->boxes[0].buttons, QMessageBox::Ok);
    QCOMPARE(romfix::testing::valueLabelTexts(*m_window), QStringList(kValueLabels.size(), QString()));
    QVERIFY(!saveEnabled());
}

void ArchiveLoadTest::droppedArchiveLoads() {
    const QString path = archive("dropped.7z", ArchiveFormat::SevenZip, {Member("only.bin", intpiaImage())});
    const auto data = desktop::testing::urls({QUrl::fromLocalFile(path)});
    QCOMPARE(desktop::testing::drag(*m_window, *data, true), Qt::CopyAction);
    // Polls while events are processed, because the load need not be finished when the drop
    // returns. The checks below rely on this wait.
    QTRY_COMPARE(label("Label1"), path + ":only.bin");
    QCOMPARE(label("Label24"), "50 bytes");
    QVERIFY(m_prompts->boxes.isEmpty());
}

void ArchiveLoadTest::openDialogOffersArchivesAndSaveDoesNot() {
    const QString path = archive("one.zip", ArchiveFormat::Zip, {Member("one.bin", intpiaImage())});
    // Also selects the archive filter in the open dialog, so that the save dialog can be checked
    // afterwards for not carrying it over.
    m_prompts->answerOpen(path, "Archives (*.zip *.7z *.tar *.tar.gz *.tgz *.gz)");
    QTest::mouseClick(m_window->findChild<QPushButton*>("Load_Button"), Qt::LeftButton);
    save(m_dir->filePath("one-patched.bin"));

    const QStringList opened = romfix::testing::filterNames(m_prompts->openRequests[0]);
    QCOMPARE(opened.constLast(), "Archives (*.zip *.7z *.tar *.tar.gz *.tgz *.gz)");
    QCOMPARE(m_prompts->openRequests[0].filters.constLast().patterns,
             QStringList({"*.zip", "*.7z", "*.tar", "*.tar.gz", "*.tgz", "*.gz"}));
    // The save dialog writes a raw image: the archive entry is not its to offer.
    QCOMPARE(romfix::testing::filterNames(m_prompts->saveRequests[0]), opened.mid(0, opened.size() - 1));
    // The filter chosen on opening does not exist in this dialog, so the selection is All Files
    // instead.
    QCOMPARE(m_prompts->saveRequests[0].selectedFilter, "All Files (*.*)");
    QCOMPARE(readFile(m_dir->filePath("one-patched.bin")).size(), 50);
}

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ArchiveLoadTest)
#include "archive_load_test.moc"
