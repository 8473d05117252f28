// The Load button, driven through the real window with scripted dialogs.

#include "romfix/ui/patcher_window.h"
#include "scripted_prompts.h"
#include "tests/support/romfix_fixtures.h"
#include "value_labels.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

using romfix::MessageBoxSpec;
using romfix::PatcherWindow;
using romfix::testing::headerWithTitleAbc;
using romfix::testing::hex;
using romfix::testing::kValueLabels;
using romfix::testing::ScriptedPrompts;

namespace {

// Drives the window's Load command with real button clicks, while scripted answers stand in for
// the file dialogs and message boxes. A test writes an image into a temporary folder, queues its
// path as the next open answer, clicks Load, then compares the value labels, the Save button's
// state and the boxes that came up. The folder, prompts and window are built anew for each test,
// and a hook on the prompts copies box and labels together, so the tests can also tell how far a
// load had got when a box appeared. Answers must be queued before the click, because results are
// read straight after it without running the event loop.
const QString kNoConflicts = QStringLiteral("No conflicts detected.\nThe ROM image has not been patched.");

// One message box together with two label texts taken at that moment. The labels mark progress:
// Label2 belongs to the input panel and Label6 to the counters, so an empty Label6 beside a filled
// Label2 means the box came up between the two. The hook in init fills this by position, so the
// order of the fields must match the list there.
struct SeenBox {
    QString text;
    QString title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QString imageSize;         // Label2 while the box was up
    QString intpiaCandidates;  // Label6 while the box was up
};

}  // namespace

class LoadCommandTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelAfterLoadClearsEverything();
    void refusedFile_data();
    void refusedFile();
    void unreadableFileEndsSilently_data();
    void unreadableFileEndsSilently();
    void headerOverrunEndsSilently();
    void imageWithoutPatterns();
    void patchedImage_data();
    void patchedImage();
    void titleOneEntryALine_data();
    void titleOneEntryALine();
    void refusedRedirectsWarnWhileScanning();
    void dialogStateIsSharedAndKept();
    void pathIsShownAndUsedAsChosen();

private:
    QString label(const QString& name) const;
    bool saveEnabled() const;
    void clickLoad();
    QString fixture(const QString& name, const QByteArray& bytes);
    QStringList valueLabelTexts() const;
    // The boxes of the running test in the order they came up, added by the hook that init
    // installs.
    QList<SeenBox> seen;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<PatcherWindow> m_window;
};

// The prompts come before the window, which takes them by reference. The hook comes last because
// it reads labels through m_window, which has to exist by the time a box is shown.
void LoadCommandTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_window = std::make_unique<PatcherWindow>(*m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    seen.clear();
    m_prompts->whileShown = [this](const MessageBoxSpec& box) {
        seen.append({box.text, box.title, box.icon, box.buttons, label("Label2"), label("Label6")});
    };
}

// The window goes before the prompts it was given by reference, and the folder goes last. The
// count check makes a test fail here even if its own comparisons passed.
void LoadCommandTest::cleanup() {
    QCOMPARE(m_prompts->unscripted, 0);
    m_window.reset();
    m_prompts.reset();
    m_dir.reset();
}

// A wrong name gives a text such as "<no Label2>" rather than a null dereference, so the
// comparison fails and shows which label was not found.
QString LoadCommandTest::label(const QString& name) const {
    const auto* found = m_window->findChild<QLabel*>(name);
    return found != nullptr ? found->text() : QStringLiteral("<no %1>").arg(name);
}

bool LoadCommandTest::saveEnabled() const {
    return m_window->findChild<QPushButton*>(QStringLiteral("Save_Button"))->isEnabled();
}

// The load has finished when this returns, boxes included, so callers compare labels on the next
// line.
void LoadCommandTest::clickLoad() {
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("Load_Button")), Qt::LeftButton);
}

// Returns the path of the written file, ready to be passed to answerOpen and compared with Label1.
QString LoadCommandTest::fixture(const QString& name, const QByteArray& bytes) {
    return romfix::testing::writeFile(*m_dir, name, bytes);
}

// The texts come in the order of kValueLabels. headerOverrunEndsSilently relies on Label1 to
// Label3 being the first three.
QStringList LoadCommandTest::valueLabelTexts() const {
    return romfix::testing::valueLabelTexts(*m_window);
}

// A cancelled dialog is not a no-op: it drops the image loaded before. The first load must
// therefore succeed, with Save enabled and Label7 at 1, or the empty labels afterwards would prove
// nothing.
void LoadCommandTest::cancelAfterLoadClearsEverything() {
    m_prompts->answerOpen(fixture("game.bin", headerWithTitleAbc() + hex("BD F1 4C")));  // JSR $F14C
    clickLoad();
    QVERIFY(saveEnabled());
    QCOMPARE(label("Label7"), "1");

    m_prompts->cancelOpen();
    clickLoad();
    // Builds a list with one empty string for each value label, so a single label left over fails
    // the comparison.
    QCOMPARE(valueLabelTexts(), QStringList(kValueLabels.size(), QString()));
    QVERIFY(!saveEnabled());
    QVERIFY(m_prompts->boxes.isEmpty());
}

void LoadCommandTest::refusedFile_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");  // %1 is the path

    // The not-valid text, then the file and why, as romfix-cli gives it.
    const QString noHeader =
        QStringLiteral("Not a valid Vectrex ROM image!\n%1: it does not start with the \"g GCE \" header");
    QTest::newRow("missing file") << false << QByteArray() << "%1\nFile not found!";
    // Replacing the first byte turns "g GCE " into "G GCE ", which shows that the signature is
    // matched case-sensitively.
    QTest::newRow("upper-case signature")
        << true << hex("67 20 47 43 45 20").replace(0, 1, "G") + hex("31 39 38 32 00 00 00 00") << noHeader;
    // Five bytes, "g GCE", without the final blank of the signature. A short file and an empty one
    // get the same text as a wrong header, not one about their size.
    QTest::newRow("shorter than the signature") << true << hex("67 20 47 43 45") << noHeader;
    QTest::newRow("empty file") << true << QByteArray() << noHeader;
    // The header takes 22 bytes, so 0x8001 - 22 zero bytes bring the file to 32769, one above the
    // limit. The header itself is good, so only the size can cause the refusal.
    QTest::newRow("one byte too long")
        << true << (headerWithTitleAbc() + QByteArray(0x8001 - 22, '\0'))
        << "Not a valid Vectrex ROM image!\n%1: 32769 bytes; an image holds at most 32768";
    QTest::newRow("twice the limit")
        << true << (headerWithTitleAbc() + QByteArray(0x10000 - 22, '\0'))
        << "Not a valid Vectrex ROM image!\n%1: 65536 bytes; an image holds at most 32768";
}

void LoadCommandTest::refusedFile() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    // An earlier patched load, so a refusal is seen to clear its labels.
    m_prompts->answerOpen(fixture("earlier.bin", headerWithTitleAbc() + hex("BD F1 4C")));
    clickLoad();

    const QString path = m_dir->filePath("refused file.bin");
    if (exists)
        fixture("refused file.bin", bytes);
    m_prompts->answerOpen(path);
    clickLoad();

    // Exactly one box also shows that the earlier load raised none, since seen covers both clicks.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, QString(text).replace("%1", path));
    QCOMPARE(seen[0].title, "Load");
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QCOMPARE(seen[0].buttons, QMessageBox::Ok);
    QCOMPARE(valueLabelTexts(), QStringList(kValueLabels.size(), QString()));
    QVERIFY(!saveEnabled());
}

void LoadCommandTest::unreadableFileEndsSilently_data() {
    QTest::addColumn<bool>("fifo");  // else a folder
    QTest::newRow("a folder") << false;
    // Opened for reading the plain way, a FIFO with no writer would block
    // the window for ever.
    QTest::newRow("a FIFO") << true;
}

// Unlike a missing file, which gets a "File not found!" box, these paths exist and end the load
// without a box. The labels of the earlier load must still be cleared and Save disabled.
void LoadCommandTest::unreadableFileEndsSilently() {
    QFETCH(bool, fifo);
    m_prompts->answerOpen(fixture("earlier.bin", headerWithTitleAbc() + hex("BD F1 4C")));
    clickLoad();

    // Something is there, but not a file that can be read.
    const QString path = m_dir->filePath("not a file.bin");
    // QFile::encodeName gives mkfifo the path in the encoding that Qt itself uses for file names,
    // so both refer to the same file.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir(m_dir->path()).mkdir("not a file.bin"));
    m_prompts->answerOpen(path);
    clickLoad();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(valueLabelTexts(), QStringList(kValueLabels.size(), QString()));
    QVERIFY(!saveEnabled());
}

// Shows how much of a load survives a broken title list. The file is 10 + 3 + 8 + 7 = 28 bytes;
// path, size and signature stay on show, while the title and all that follows it stay empty and
// Save stays disabled.
void LoadCommandTest::headerOverrunEndsSilently() {
    // The second entry's text runs to the end of the file without a byte of 0x80 or more.
    const QByteArray image =
        hex("67 20 47 43 45 20 31 39 38 32  FD 0D F8"
            "F8 50 20 D8 41 42 43 80"
            "F8 50 20 D8 44 45 46");
    const QString path = fixture("overrun.bin", image);
    m_prompts->answerOpen(path);
    clickLoad();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(label("Label1"), path);
    QCOMPARE(label("Label2"), "28 bytes");
    QCOMPARE(label("Label3"), "g GCE 1982");
    // Skips Label1 to Label3, which were compared above; the remaining labels must be empty, not
    // "0", as no scan result is shown.
    const QStringList rest = valueLabelTexts().mid(3);
    QCOMPARE(rest, QStringList(rest.size(), QString()));
    QVERIFY(!saveEnabled());
}

// An image with nothing to patch shows "0" in its counters, unlike a refused one, whose labels are
// empty. The near misses differ from real patterns in one place: $F192 is neither $F14C nor $F18B,
// and the store goes to $D003 instead of $D002. The size is 22 + 10 = 32 bytes.
void LoadCommandTest::imageWithoutPatterns() {
    // Near misses: a call of another routine, a store elsewhere.
    const QByteArray image = headerWithTitleAbc() + hex("BD F1 92  86 9F B7 D0 03  C6 9F");
    m_prompts->answerOpen(fixture("clean.bin", image));
    clickLoad();

    for (const char* counter :
         {"Label6", "Label7", "Label8", "Label9", "Label10", "Label11", "Label17", "Label12"})
        QCOMPARE(label(counter), "0");
    QCOMPARE(label("Label2"), "32 bytes");
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, kNoConflicts);
    QCOMPARE(seen[0].title, "Patch");
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QCOMPARE(seen[0].buttons, QMessageBox::Ok);
    QCOMPARE(seen[0].intpiaCandidates, "0");  // the counters were on show first
    QCOMPARE(label("Label24"), QString());
    QVERIFY(!saveEnabled());
}

void LoadCommandTest::patchedImage_data() {
    QTest::addColumn<QByteArray>("code");
    // INTPIA cand., INTALL cand., store cand., INTPIA, INTALL, DCNTRL, CNTRL, total
    QTest::addColumn<QStringList>("counters");
    QTest::addColumn<QString>("patchedSize");

    // The input is 22 + 18 = 40 bytes and grows by 33. An INTPIA call alone adds 25, as 25 bytes
    // become 50 elsewhere in these tests, which leaves 8 for INTALL. The total of 4 is the sum of
    // the four patch counts before it, not of the candidates.
    QTest::newRow("every kind")
        << hex("BD F1 4C"                       // JSR $F14C
               "86 9F C6 00 B7 D0 02 CC 41 00"  // LDA #$9F ; LDB #$00 ; STA $D002 ; LDD #$4100
               "BD F1 8B"                       // JSR $F18B
               "D7 02")                         // STB <$02 without a load
        << QStringList{"1", "1", "2", "1", "1", "1", "1", "4"} << "73 bytes";
    // The value is changed in place, so 22 + 4 = 26 bytes stay 26. Save must be enabled even so:
    // it depends on a patch having been made, not on growth.
    QTest::newRow("only a value change")  // patched, yet nothing appended
        << hex("86 9F 97 02")             // LDA #$9F ; STA <$02
        << QStringList{"0", "0", "1", "0", "0", "1", "0", "1"} << "26 bytes";
    // Two calls add the same 25 bytes as one: 22 + 7 = 29 becomes 54. The appended code is shared,
    // not repeated per call.
    QTest::newRow("only INTPIA calls")
        << hex("BD F1 4C 12 BD F1 4C") << QStringList{"2", "0", "0", "2", "0", "0", "0", "2"} << "54 bytes";
}

void LoadCommandTest::patchedImage() {
    QFETCH(QByteArray, code);
    QFETCH(QStringList, counters);
    QFETCH(QString, patchedSize);

    const QByteArray image = headerWithTitleAbc() + code;
    const QString path = fixture("game.bin", image);
    m_prompts->answerOpen(path);
    clickLoad();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(label("Label1"), path);
    QCOMPARE(label("Label2"), QString::number(image.size()) + " bytes");
    QCOMPARE(label("Label3"), "g GCE 1982");
    QCOMPARE(label("Label4"), "ABC");
    QCOMPARE(label("Label5"), "16");
    // Puts the labels in the order of the counters column: three candidate counts, four patch
    // counts, then the total. The label numbers do not follow that order.
    const QStringList shown{label("Label6"), label("Label8"),  label("Label10"), label("Label7"),
                            label("Label9"), label("Label11"), label("Label17"), label("Label12")};
    QCOMPARE(shown, counters);
    QCOMPARE(label("Label24"), patchedSize);
    QVERIFY(saveEnabled());
}

// The header end is shown in hex and is the offset just past the closing 00. With two entries the
// list takes 8 + 7 + 1 = 16 bytes from offset 13, giving 29, or 1D. The FF there ends its entry
// just as 80 does. An empty entry still adds its line break, hence "A\n".
void LoadCommandTest::titleOneEntryALine_data() {
    QTest::addColumn<QByteArray>("titleList");  // from offset 13
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("headerEnd");

    // clang-format off
    QTest::newRow("empty list") << hex("00") << QString() << "E";
    QTest::newRow("two entries") << hex("F8 50 20 D8 41 42 43 80  FC 60 10 E0 44 45 FF  00")
                                 << "ABC\nDE" << "1D";
    QTest::newRow("empty second entry") << hex("F8 50 20 D8 41 80  F8 50 20 D8 80  00")
                                        << "A\n" << "19";
    // clang-format on
}

void LoadCommandTest::titleOneEntryALine() {
    QFETCH(QByteArray, titleList);
    QFETCH(QString, title);
    QFETCH(QString, headerEnd);

    // The store right after the list gives the scan something to find, so Label11 at 1 shows that
    // code is still recognised wherever the header ends.
    const QByteArray image = hex("67 20 47 43 45 20 31 39 38 32  FD 0D F8") + titleList +
                             hex("86 9F B7 D0 02");  // LDA #$9F ; STA $D002
    m_prompts->answerOpen(fixture("titled.bin", image));
    clickLoad();

    QCOMPARE(label("Label4"), title);
    QCOMPARE(label("Label5"), headerEnd);
    QCOMPARE(label("Label11"), "1");
}

// The image already fills all 32768 bytes, so there is no room for the code a redirect has to
// append. Both calls are still counted as candidates, but neither is patched, and the load ends
// with the not-patched box.
void LoadCommandTest::refusedRedirectsWarnWhileScanning() {
    QByteArray image = headerWithTitleAbc() + QByteArray(0x8000 - 22, '\0');
    image.replace(0x100, 3, hex("BD F1 8B"));  // JSR $F18B
    image.replace(0x200, 3, hex("BD F1 4C"));  // JSR $F14C
    QCOMPARE(image.size(), 0x8000);
    m_prompts->answerOpen(fixture("full.bin", image));
    clickLoad();

    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].text, "ROM Image too large for INTALL patch!");
    QCOMPARE(seen[1].text, "ROM Image too large for INTPIA patch!");
    QCOMPARE(seen[2].text, kNoConflicts);
    for (const SeenBox& box : seen) {
        QCOMPARE(box.title, "Patch");
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::Ok);
        QCOMPARE(box.imageSize, "32768 bytes");  // input panel filled before the scan
    }
    // The window is new, so an empty Label6 means that the counters had not been written yet, not
    // that they had been cleared.
    QCOMPARE(seen[0].intpiaCandidates, QString());  // counters come after the scan
    QCOMPARE(seen[1].intpiaCandidates, QString());
    QCOMPARE(seen[2].intpiaCandidates, "1");
    QCOMPARE(label("Label8"), "1");
    QCOMPARE(label("Label7"), "0");
    QCOMPARE(label("Label9"), "0");
    QVERIFY(!saveEnabled());
}

// Open and save share one remembered path and filter. The first open starts with no path and "All
// Files (*.*)", the save starts from first.bin with the binary filter chosen there, and the next
// open starts from out.bin. Only the filter lists differ, as saving offers no archives.
void LoadCommandTest::dialogStateIsSharedAndKept() {
    const QString first = fixture("first.bin", headerWithTitleAbc() + hex("BD F1 4C"));
    const QString out = m_dir->filePath("out.bin");

    m_prompts->answerOpen(first, "Binary Files (*.bin)");
    clickLoad();
    m_prompts->answerSave(out, "Binary Files (*.bin)");
    QTest::mouseClick(m_window->findChild<QPushButton*>("Save_Button"), Qt::LeftButton);
    m_prompts->cancelOpen();
    clickLoad();

    QCOMPARE(m_prompts->openRequests.size(), 2);
    QCOMPARE(m_prompts->saveRequests.size(), 1);
    // The reference stays valid because both open requests were recorded before it is taken.
    const auto& start = m_prompts->openRequests[0];
    QCOMPARE(romfix::testing::filterNames(start),
             QStringList({"All Files (*.*)", "Binary Files (*.bin)", "Vectrex Images (*.vec)",
                          "Archives (*.zip *.7z *.tar *.tar.gz *.tgz *.gz)"}));
    QCOMPARE(romfix::testing::filterNames(m_prompts->saveRequests[0]),
             QStringList({"All Files (*.*)", "Binary Files (*.bin)", "Vectrex Images (*.vec)"}));
    QCOMPARE(start.selectedFilter, "All Files (*.*)");
    QCOMPARE(start.path, QString());
    QCOMPARE(m_prompts->saveRequests[0].path, first);
    QCOMPARE(m_prompts->saveRequests[0].selectedFilter, "Binary Files (*.bin)");
    QCOMPARE(m_prompts->openRequests[1].path, out);
    QCOMPARE(m_prompts->openRequests[1].filters, start.filters);
}

// Label1 must hold the path exactly as chosen, with "<b>" and "&amp;" neither escaped nor dropped.
// The patched size of 50 bytes shows that the same path also opened the file.
void LoadCommandTest::pathIsShownAndUsedAsChosen() {
    // Not plain ASCII, with blanks and characters that mean something in markup.
    const QString path = fixture(QString::fromUtf8("Spiel \xC3\xBC <b>&amp; \xE2\x9C\x93.bin"),
                                 headerWithTitleAbc() + hex("BD F1 4C"));
    m_prompts->answerOpen(path);
    clickLoad();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(label("Label1"), path);
    QCOMPARE(label("Label24"), "50 bytes");

    // The full stop after \xA9 ends the escape. A hex digit there would be read as part of it.
    const QString saved = m_dir->filePath(QString::fromUtf8("gepatcht \xC3\xA9.bin"));
    m_prompts->answerSave(saved);
    QTest::mouseClick(m_window->findChild<QPushButton*>("Save_Button"), Qt::LeftButton);
    // Reading the file back under the same name checks that the save used the non-ASCII path
    // unchanged and wrote the patched 50 bytes, not the 25 that were loaded.
    QCOMPARE(romfix::testing::readFile(saved).size(), 50);
}

// Supplies main, with the QApplication that widgets need, and runs the private slots as tests. The
// .moc include below is needed because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(LoadCommandTest)
#include "load_command_test.moc"
