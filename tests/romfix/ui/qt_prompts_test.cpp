// The Qt-backed prompts: dialogs set up from the shared state, boxes shown
// as asked, the user's answer handed back.

#include "romfix/ui/qt_prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using romfix::FileDialogState;
using romfix::ItemChoiceSpec;
using romfix::MessageBoxSpec;
using romfix::QtPrompts;

namespace {

// The order matters: the first entry is the one expected when no filter has been chosen yet.
const QList<romfix::FileFilter> kFilters{{"All Files (*.*)", {"*"}}, {"Binary Files (*.bin)", {"*.bin"}}};

// The entries of the dialog's filter list, as the user reads them.
QStringList shownFilters(const QFileDialog& dialog) {
    // The combo box is found by the object name Qt gives it in its own dialog. If it isn't there
    // the list stays empty, and the caller's comparison fails.
    QStringList shown;
    if (const auto* list = dialog.findChild<QComboBox*>("fileTypeCombo"))
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
    return shown;
}

// The entry shown as name picked in the dialog's filter list, as the user
// picks it.
void pickFilter(QFileDialog& dialog, const QString& name) {
    auto* list = dialog.findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(list != nullptr);
    const int index = list->findText(name);
    // A failed check here leaves only this helper. The test is marked as failed, but the calling
    // handler carries on and still closes its dialog.
    QVERIFY2(index >= 0, qPrintable(name));
    list->setCurrentIndex(index);
    // Qt emits activated only when a user picks an entry, not when code sets the index. The dialog
    // changes its filter on that signal, so it has to be sent by hand.
    emit list->activated(index);
}

// Runs act on the modal dialog of type T once it is up.
template <typename T>
void whenShown(std::function<void(T&)> act) {
    // Call this before the call that opens the dialog. That call blocks in an event loop of its
    // own, and the timer fires inside it. The handler is copied into the timer, but whatever it
    // captures by reference must live until the dialog closes.
    QTimer::singleShot(0, qApp, [act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            qWarning("no modal dialog of the expected kind is up");
            QApplication::activeModalWidget()->close();
            return;
        }
        act(*dialog);
    });
}

}  // namespace

// Tests two levels. The prepare functions are checked on a dialog that is never opened. The
// QtPrompts calls block until the user answers, so each test first queues a handler with
// whenShown, then makes the call. The handler plays the user and copies what it sees into locals,
// and the checks run once the call has returned.
class QtPromptsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogsStartFromTheSharedState_data();
    void dialogsStartFromTheSharedState();
    void saveDialogLeavesTheOverwriteQuestionToTheCommand();
    void fileDialogHandsBackPathAndFilter_data();
    void fileDialogHandsBackPathAndFilter();
    void messageBoxShowsWhatItIsGiven_data();
    void messageBoxShowsWhatItIsGiven();
    void saveDialogStartsWithTheSuggestion_data();
    void saveDialogStartsWithTheSuggestion();
    void keysGiveTheDefaultAnswer_data();
    void keysGiveTheDefaultAnswer();
    void choiceListHandsBackThePick_data();
    void choiceListHandsBackThePick();

private:
    // One folder for the whole run, deleted along with its contents when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

void QtPromptsTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Qt's own dialog, the same on every desktop, so the test can drive it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void QtPromptsTest::dialogsStartFromTheSharedState_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("selectedFilter");
    QTest::addColumn<QString>("expectedFilter");

    QTest::newRow("open, binary files") << false << "Binary Files (*.bin)"
                                        << "Binary Files (*.bin)";
    QTest::newRow("save, all files") << true << "All Files (*.*)"
                                     << "All Files (*.*)";
    // With no filter stored, the first entry of kFilters is expected.
    QTest::newRow("no filter chosen yet") << false << QString() << "All Files (*.*)";
}

void QtPromptsTest::dialogsStartFromTheSharedState() {
    QFETCH(bool, saving);
    QFETCH(QString, selectedFilter);
    QFETCH(QString, expectedFilter);

    // The file is never created; only its folder matters for where the dialog starts.
    const QString last = m_dir.filePath("last.bin");
    const FileDialogState state{kFilters, last, selectedFilter};
    QFileDialog dialog;
    if (saving)
        romfix::prepareSaveDialog(dialog, state);
    else
        romfix::prepareOpenDialog(dialog, state);

    // Both names must come through unaltered and in order, whichever entry is selected.
    QCOMPARE(shownFilters(dialog), QStringList({"All Files (*.*)", "Binary Files (*.bin)"}));
    const auto* list = dialog.findChild<QComboBox*>("fileTypeCombo");
    QCOMPARE(list->currentText(), expectedFilter);
    QCOMPARE(dialog.acceptMode(), saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(dialog.directory().absolutePath(), m_dir.path());
    // A name the user types that is not there still comes back to the load command.
    QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
}

void QtPromptsTest::saveDialogLeavesTheOverwriteQuestionToTheCommand() {
    QFileDialog dialog;
    romfix::prepareSaveDialog(dialog, FileDialogState{kFilters, {}, {}});
    // Without this option the dialog would ask about replacing a file by itself, before handing
    // back the path.
    QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
}

void QtPromptsTest::fileDialogHandsBackPathAndFilter_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("accept");

    QTest::newRow("open") << false << true;
    QTest::newRow("open cancelled") << false << false;
    QTest::newRow("save") << true << true;
    QTest::newRow("save cancelled") << true << false;
}

void QtPromptsTest::fileDialogHandsBackPathAndFilter() {
    QFETCH(bool, saving);
    QFETCH(bool, accept);

    // Nothing exists at this path, so opening also shows that a missing file is handed back rather
    // than refused by the dialog.
    const QString chosen = m_dir.filePath("not there yet.bin");
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        // The state starts on All Files, so getting Binary Files back proves that the user's pick
        // is returned and not the filter passed in.
        pickFilter(dialog, "Binary Files (*.bin)");
        dialog.selectFile(chosen);
        // QFileDialog makes accept() protected, so the slot is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(&dialog, accept ? "accept" : "reject");
    });
    QtPrompts prompts;
    const FileDialogState state{kFilters, {}, "All Files (*.*)"};
    const auto choice = saving ? prompts.saveFile(state, {}) : prompts.openFile(state);

    // Cancelling yields an empty optional, so the path and filter are read only on the accepted
    // rows.
    QCOMPARE(choice.has_value(), accept);
    if (accept) {
        QCOMPARE(choice->path, chosen);
        QCOMPARE(choice->selectedFilter, "Binary Files (*.bin)");
    }
}

void QtPromptsTest::messageBoxShowsWhatItIsGiven_data() {
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("press");

    // A single button has to be wrapped explicitly, because the column's type is the flag set. Yes
    // | No below already has that type.
    QTest::newRow("OK") << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok;
    QTest::newRow("Yes of Yes/No") << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::Yes;
    QTest::newRow("No of Yes/No") << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::No;
}

void QtPromptsTest::messageBoxShowsWhatItIsGiven() {
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, press);

    // The tags would show as bold if the box guessed the format, and the line break would be lost.
    // A file name may hold such characters.
    const QString text = QStringLiteral("/tmp/<b>odd</b> name.bin\nFile not found!");
    QString shownText;
    QString shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shownButtons;
    bool shownAsPlainText = false;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        shownText = box.text();
        shownTitle = box.windowTitle();
        shownIcon = box.icon();
        shownButtons = box.standardButtons();
        shownAsPlainText = box.textFormat() == Qt::PlainText;
        // Clicking closes the box, which lets the waiting message() call return.
        box.button(press)->click();
    });
    QtPrompts prompts;
    const auto answer = prompts.message({text, "Load", QMessageBox::Warning, buttons});

    QCOMPARE(answer, press);
    QCOMPARE(shownText, text);
    QCOMPARE(shownTitle, "Load");
    QCOMPARE(shownIcon, QMessageBox::Warning);
    QCOMPARE(shownButtons, buttons);
    QVERIFY(shownAsPlainText);
}

void QtPromptsTest::saveDialogStartsWithTheSuggestion_data() {
    QTest::addColumn<bool>("suggested");
    QTest::newRow("a suggestion") << true;
    QTest::newRow("none: the path chosen last") << false;
}

void QtPromptsTest::saveDialogStartsWithTheSuggestion() {
    QFETCH(bool, suggested);

    // The suggestion lies in another folder than the path chosen last.
    QVERIFY(QDir(m_dir.path()).mkpath("loaded from"));
    const QString last = m_dir.filePath("last.bin");
    const QString suggestion = m_dir.filePath("loaded from/game-patched.bin");
    QString startFolder;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        // Read before Enter is pressed, so it records where the dialog came up and not where it
        // ended.
        startFolder = dialog.directory().absolutePath();
        // Enter in the dialog as it comes up.
        QWidget* focus = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
        QTest::keyClick(focus, Qt::Key_Return);
        // If Enter didn't close the dialog, rejecting it lets saveFile return. The result is then
        // empty and the test fails instead of hanging.
        if (dialog.isVisible())
            dialog.reject();
    });
    QtPrompts prompts;
    const auto choice = prompts.saveFile(FileDialogState{kFilters, last, "All Files (*.*)"},
                                         suggested ? suggestion : QString());

    // The suggestion wins over the last path, including its folder: "loaded from" in one row, the
    // temporary folder itself in the other.
    const QString expected = suggested ? suggestion : last;
    QCOMPARE(startFolder, QFileInfo(expected).absolutePath());
    QVERIFY(choice.has_value());
    QCOMPARE(choice->path, expected);
}

void QtPromptsTest::keysGiveTheDefaultAnswer_data() {
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
    QTest::addColumn<int>("key");
    QTest::addColumn<QMessageBox::StandardButton>("answer");

    QTest::newRow("Enter, No by default") << QMessageBox::No << int(Qt::Key_Return) << QMessageBox::No;
    // The main and keypad Enter keys have different key codes, so each needs its own row.
    QTest::newRow("keypad Enter, No by default") << QMessageBox::No << int(Qt::Key_Enter) << QMessageBox::No;
    QTest::newRow("Escape, No by default") << QMessageBox::No << int(Qt::Key_Escape) << QMessageBox::No;
    // With Yes as the default the answer changes too, so Enter follows the default and isn't tied
    // to No.
    QTest::newRow("Enter, Yes by default") << QMessageBox::Yes << int(Qt::Key_Return) << QMessageBox::Yes;
}

void QtPromptsTest::keysGiveTheDefaultAnswer() {
    QFETCH(QMessageBox::StandardButton, defaultButton);
    QFETCH(int, key);
    QFETCH(QMessageBox::StandardButton, answer);

    bool defaultSet = false;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        // Noted here and checked after the call, since the box must be answered whatever the
        // result.
        defaultSet = box.defaultButton() == box.button(defaultButton);
        QTest::keyClick(&box, Qt::Key(key));
        // Closes a box the key left open, so that message() returns and the comparison below can
        // fail.
        if (box.isVisible())
            box.close();
    });
    QtPrompts prompts;
    const auto got =
        prompts.message({"/tmp/out.bin already exists.\nDo you want to replace it?", "Save",
                         QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, defaultButton});

    QVERIFY(defaultSet);
    QCOMPARE(got, answer);
}

void QtPromptsTest::choiceListHandsBackThePick_data() {
    QTest::addColumn<int>("row");      // -1: left as it comes up
    QTest::addColumn<bool>("accept");  // else cancelled
    QTest::addColumn<int>("picked");   // -1: nothing

    QTest::newRow("second picked") << 1 << true << 1;
    // No row is selected by the test, so the answer 0 shows that the list comes up with its first
    // entry current.
    QTest::newRow("Enter takes the first") << -1 << true << 0;
    // A row is selected before cancelling, so the test shows that the selection is dropped and not
    // returned.
    QTest::newRow("cancelled") << 1 << false << -1;
}

void QtPromptsTest::choiceListHandsBackThePick() {
    QFETCH(int, row);
    QFETCH(bool, accept);
    QFETCH(int, picked);

    // The second name looks like markup, so the comparison of item texts also shows that names
    // reach the list unchanged.
    const ItemChoiceSpec choice{
        "/tmp/games.zip\nholds 2 ROM images. Choose the one to load:", "Load", {"sub/a.bin", "<b>b</b>.bin"}};
    QString title;
    QString text;
    QStringList items;
    whenShown<QDialog>([&](QDialog& dialog) {
        title = dialog.windowTitle();
        auto* list = dialog.findChild<QListWidget*>();
        // A missing list is tolerated here so that the handler still gets to close the dialog. The
        // empty items then fail the comparison below.
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            items << list->item(i)->text();
        if (const auto* label = dialog.findChild<QLabel*>())
            text = label->text();
        if (row >= 0 && list != nullptr)
            list->setCurrentRow(row);
        // Enter goes to the list, where the focus would be after picking a row with the keyboard.
        if (accept)
            QTest::keyClick(list != nullptr ? static_cast<QWidget*>(list) : &dialog, Qt::Key_Return);
        // Serves two cases: it is the cancel of the third row, and it closes a dialog that Enter
        // failed to accept.
        if (dialog.isVisible())
            dialog.reject();
    });
    QtPrompts prompts;
    const auto got = prompts.chooseItem(choice);

    QCOMPARE(title, choice.title);
    QCOMPARE(text, choice.text);
    QCOMPARE(items, choice.items);
    // Index 0 is a valid pick, so cancelling is told apart by the empty optional and not by a
    // number. The index is compared only when there is one.
    QCOMPARE(got.has_value(), picked >= 0);
    if (got)
        QCOMPARE(*got, picked);
}

// This defines main() again, so the test must be built as an executable of its own, separate from
// the layout test.
QTEST_MAIN(QtPromptsTest)
#include "qt_prompts_test.moc"
