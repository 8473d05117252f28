// The Save As button: the overwrite question, the written bytes, and what
// is left of an existing file when writing fails.

#include "romfix/ui/patcher_window.h"
#include "scripted_prompts.h"
#include "tests/support/romfix_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

using romfix::PatcherWindow;
using romfix::testing::headerWithTitleAbc;
using romfix::testing::hex;
using romfix::testing::readFile;
using romfix::testing::ScriptedPrompts;

namespace {

// 25 bytes whose header end is 22, with JSR $F14C at 22.
QByteArray loadedImage() {
    // The 22 header bytes plus three of code make 25, or 0x19, which is why the patched call goes
    // to $0019.
    return headerWithTitleAbc() + hex("BD F1 4C");
}

// The call now goes to 0x0019, where the appended VIA init routine starts.
QByteArray patchedImage() {
    // The length of the loaded part stays the same; only the operand of its JSR changes, from F1
    // 4C to 00 19. The routine adds 7 + 8 + 7 + 3 = 25 bytes, so the saved file has 50.
    return headerWithTitleAbc() + hex("BD 00 19"                   // JSR $0019
                                      "BD F1 AA  86 FF  97 03"     // JSR $F1AA ; LDA #$FF ; STA <$03
                                      "CC 01 00  DD 00  CC 98 7F"  // LDD #$0100 ; STD <$00 ; LDD #$987F
                                      "97 0B  D7 04  BD F3 54"     // STA <$0B ; STB <$04 ; JSR $F354
                                      "7E F1 92");                 // JMP $F192
}

const QByteArray kOldContent("an older file that must survive\n");

}  // namespace

class SaveCommandTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init() and cleanup() around every test function and every data row, so no row
    // sees the files or answers of another.
    void init();
    void cleanup();

    void cancelChangesNothing();
    void newFileHoldsPatchedImage();
    void existingFile_data();
    void existingFile();
    void failedSaveWarnsAndKeepsOldFile_data();
    void failedSaveWarnsAndKeepsOldFile();
    void savingTwiceWritesBoth();
    void suggestsANewNameBesideTheLoadedFile_data();
    void suggestsANewNameBesideTheLoadedFile();

private:
    void loadPatched();
    void clickSave();

    // The window is built from *m_prompts and so is declared after it: members are destroyed in
    // reverse order, the window first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<PatcherWindow> m_window;
};

void SaveCommandTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_window = std::make_unique<PatcherWindow>(*m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // A check that fails in loadPatched() returns only from there, but it still marks the test as
    // failed.
    loadPatched();
}

void SaveCommandTest::cleanup() {
    // Checked here so that a prompt without a scripted answer fails whichever test caused it.
    QCOMPARE(m_prompts->unscripted, 0);
    m_window.reset();
    m_prompts.reset();
    m_dir.reset();
}

void SaveCommandTest::loadPatched() {
    const QString path = m_dir->filePath("game.bin");
    QVERIFY(romfix::testing::writeFile(path, loadedImage()));
    // The answer has to be queued before the click, because mouseClick() delivers its events
    // directly and the load command runs within it.
    m_prompts->answerOpen(path);
    // Buttons are found by object name, so renaming them in the window makes findChild() return
    // null here.
    QTest::mouseClick(m_window->findChild<QPushButton*>("Load_Button"), Qt::LeftButton);
    QVERIFY(m_window->findChild<QPushButton*>("Save_Button")->isEnabled());
    QVERIFY(m_prompts->boxes.isEmpty());
}

void SaveCommandTest::clickSave() {
    // The command has finished when this returns, so tests can read the written file at once.
    // Queue the save answer, and a box answer if one is due, beforehand.
    QTest::mouseClick(m_window->findChild<QPushButton*>("Save_Button"), Qt::LeftButton);
}

void SaveCommandTest::cancelChangesNothing() {
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);
    m_prompts->cancelSave();
    clickSave();

    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
    QCOMPARE(readFile(m_dir->filePath("game.bin")), loadedImage());
    QVERIFY(m_prompts->boxes.isEmpty());
    // A cancelled save leaves the image loaded and ready for another try.
    QVERIFY(m_window->findChild<QPushButton*>("Save_Button")->isEnabled());
}

void SaveCommandTest::newFileHoldsPatchedImage() {
    const QString out = m_dir->filePath("patched.bin");
    m_prompts->answerSave(out);
    clickSave();

    QVERIFY(m_prompts->boxes.isEmpty());  // no question, no confirmation
    QCOMPARE(readFile(out), patchedImage());
}

void SaveCommandTest::existingFile_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("No keeps it") << QMessageBox::No << false;
    QTest::newRow("Yes replaces it") << QMessageBox::Yes << true;
}

void SaveCommandTest::existingFile() {
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, replaced);

    const QString out = m_dir->filePath("existing.bin");
    QVERIFY(romfix::testing::writeFile(out, kOldContent));
    m_prompts->answerSave(out);
    m_prompts->answerBox(answer);
    clickSave();

    QCOMPARE(m_prompts->boxes.size(), 1);
    const auto& question = m_prompts->boxes[0];
    QCOMPARE(question.text, out + " already exists.\nDo you want to replace it?");
    QCOMPARE(question.title, "Save");
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);  // Enter and Escape keep the file
    // The same question is asked in both rows; only the answer decides whether the old bytes or
    // the 50 patched ones are found.
    QCOMPARE(readFile(out), replaced ? patchedImage() : kOldContent);
    // Nothing is left behind beside the target.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"existing.bin", "game.bin"}));
}

void SaveCommandTest::failedSaveWarnsAndKeepsOldFile_data() {
    // Paths that fail to write even for root; "%1" is the test's folder,
    // where a folder, a FIFO and links to it and to nothing wait (a FIFO
    // stands in for a device, which a fault would replace).
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exists");     // something is there and is asked about
    QTest::addColumn<QString>("reason");  // empty: the system's, whatever it is

    QTest::newRow("folder missing") << "%1/no such folder/out.bin" << false << "No such file or directory";
    // The user is asked about anything that exists, even a folder. The refusal comes only after
    // the Yes.
    QTest::newRow("folder in the way") << "%1/a folder" << true << "not a regular file";
    QTest::newRow("FIFO") << "%1/fifo" << true << "not a regular file";
    QTest::newRow("link to a FIFO") << "%1/fifo link" << true << "not a regular file";
    // An existence check follows the link and finds nothing, so no question is asked. The save
    // must still refuse and not write through the link or replace it.
    QTest::newRow("link to nothing") << "%1/dangling link" << false << "not a regular file";
    // Contains no "%1", so the path is used as it stands. The wording of the reason is left to the
    // system and only its presence is checked.
    QTest::newRow("read-only file system") << "/proc/version" << true << "";
}

void SaveCommandTest::failedSaveWarnsAndKeepsOldFile() {
    QFETCH(QString, target);
    QFETCH(bool, exists);
    QFETCH(QString, reason);

    namespace fs = std::filesystem;
    const fs::path dir = m_dir->path().toStdString();
    const QString out = QString(target).replace("%1", m_dir->path());
    QVERIFY(QDir(m_dir->path()).mkdir("a folder"));
    QCOMPARE(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The link target is relative and resolves in the link's own folder. The same text is read
    // back at the end to show that the link was not replaced.
    fs::create_symlink("fifo", dir / "fifo link");
    fs::create_symlink("nothing", dir / "dangling link");
    if (exists && !QFileInfo::exists(out))
        QSKIP("no such file on this system");
    // Only regular files are read: opening a FIFO that has no writer would block the test.
    const QByteArray before = QFileInfo(out).isFile() ? readFile(out) : QByteArray();

    m_prompts->answerSave(out);
    if (exists)
        m_prompts->answerBox(QMessageBox::Yes);
    clickSave();

    // Two boxes when something exists, the overwrite question and then the warning; otherwise just
    // the warning.
    QCOMPARE(m_prompts->boxes.size(), exists ? 2 : 1);
    const auto& warning = m_prompts->boxes.last();
    QCOMPARE(warning.title, "Save");
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.buttons, QMessageBox::Ok);
    const QStringList lines = warning.text.split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], out);  // names the file ...
    // Longer than the bare prefix means that some reason follows, which is all that can be checked
    // for the row with an empty reason.
    QVERIFY2(lines[1].size() > QStringLiteral("The file could not be saved: ").size(),
             qPrintable(lines[1]));  // ... and the reason
    if (!reason.isEmpty())
        QCOMPARE(lines[1], "The file could not be saved: " + reason);

    // Of the targets in the table only /proc/version is a regular file. The others are checked by
    // type and link target below.
    if (QFileInfo(out).isFile())
        QCOMPARE(readFile(out), before);
    QVERIFY(QFileInfo(m_dir->filePath("a folder")).isDir());
    QVERIFY(!QFileInfo::exists(m_dir->filePath("no such folder")));
    // symlink_status() does not follow links, so this looks at the entry itself: a regular file
    // put in the FIFO's place would show.
    QCOMPARE(fs::symlink_status(dir / "fifo").type(), fs::file_type::fifo);
    QCOMPARE(fs::read_symlink(dir / "fifo link"), fs::path("fifo"));
    QCOMPARE(fs::read_symlink(dir / "dangling link"), fs::path("nothing"));
    // QDir::System is needed to list the FIFO and the dangling link. A temporary file left by a
    // failed save would appear as an extra entry.
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList({"a folder", "dangling link", "fifo", "fifo link", "game.bin"}));
}

// The second save has to give the same bytes as the first, so saving must not change the loaded
// image in a way that a later save picks up.
void SaveCommandTest::savingTwiceWritesBoth() {
    const QString first = m_dir->filePath("first.bin");
    const QString second = m_dir->filePath("second.bin");
    m_prompts->answerSave(first);
    clickSave();
    m_prompts->answerSave(second);
    clickSave();

    QCOMPARE(readFile(first), patchedImage());
    QCOMPARE(readFile(second), patchedImage());
    QVERIFY(m_window->findChild<QPushButton*>("Save_Button")->isEnabled());
}

void SaveCommandTest::suggestsANewNameBesideTheLoadedFile_data() {
    QTest::addColumn<QString>("loaded");     // in the folder "roms"
    QTest::addColumn<QStringList>("taken");  // already in "roms"; "@" marks a link to nothing
    QTest::addColumn<QString>("suggested");

    QTest::newRow("free") << "game.bin" << QStringList() << "game-patched.bin";
    // The plain "-patched" name counts as the first copy, so numbering starts at 2.
    QTest::newRow("first taken") << "game.bin" << QStringList{"game-patched.bin"} << "game-patched-2.bin";
    QTest::newRow("two taken") << "game.bin" << QStringList{"game-patched.bin", "game-patched-2.bin"}
                               << "game-patched-3.bin";
    // A link to nothing counts as taken although an existence check that follows it says
    // otherwise; saving to it would be refused as not a regular file.
    QTest::newRow("taken by a link to nothing")
        << "game.bin" << QStringList{"@game-patched.bin"} << "game-patched-2.bin";
    // The first free name wins, so a taken "-patched-2" does not matter while the plain name is
    // free.
    QTest::newRow("a later copy free")
        << "game.bin" << QStringList{"game-patched-2.bin"} << "game-patched.bin";
    // Only the last dot starts the ending: "MY.GAME" and ".BIN" are split, and the case of both is
    // kept.
    QTest::newRow("upper case, two dots") << "MY.GAME.BIN" << QStringList() << "MY.GAME-patched.BIN";
    QTest::newRow("no ending") << "game" << QStringList() << "game-patched";
}

void SaveCommandTest::suggestsANewNameBesideTheLoadedFile() {
    QFETCH(QString, loaded);
    QFETCH(QStringList, taken);
    QFETCH(QString, suggested);

    // init() has already loaded game.bin from the parent folder. The load below replaces it, so
    // the suggestion has to follow the newer path.
    QVERIFY(QDir(m_dir->path()).mkdir("roms"));
    const QString folder = m_dir->filePath("roms");
    const QString path = folder + '/' + loaded;
    QVERIFY(romfix::testing::writeFile(path, loadedImage()));
    m_prompts->answerOpen(path);
    QTest::mouseClick(m_window->findChild<QPushButton*>("Load_Button"), Qt::LeftButton);
    // These names are taken after loading and before the click on Save, so a suggestion worked out
    // at load time would miss them.
    for (const QString& name : taken) {
        if (name.startsWith('@'))
            std::filesystem::create_symlink("nothing", (folder + '/' + name.mid(1)).toStdString());
        else
            QVERIFY(romfix::testing::writeFile(folder + '/' + name, kOldContent));
    }

    // Accepting the dialog as it comes up writes the new file and no other.
    m_prompts->answerSave(folder + '/' + suggested);
    clickSave();

    // Exactly one path was suggested, and as a full path in the folder of the loaded file.
    QCOMPARE(m_prompts->suggestedSavePaths, QStringList{folder + '/' + suggested});
    QVERIFY(m_prompts->boxes.isEmpty());  // nothing there to ask about
    QCOMPARE(readFile(folder + '/' + suggested), patchedImage());
    QCOMPARE(readFile(path), loadedImage());
    // Files that made a name unavailable must keep their bytes. Links to nothing are left out, as
    // they have no content to read.
    for (const QString& name : taken)
        if (!name.startsWith('@'))
            QCOMPARE(readFile(folder + '/' + name), kOldContent);
}

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// declaration.
QTEST_MAIN(SaveCommandTest)
#include "save_command_test.moc"
