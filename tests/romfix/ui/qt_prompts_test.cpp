// The Qt-backed prompts: dialogs set up from the shared state, boxes shown
// as asked, the user's answer handed back.

#include "romfix/ui/qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using romfix::FileDialogState;
using romfix::MessageBoxSpec;
using romfix::QtPrompts;

namespace {

const QString kFilters = QStringLiteral("All Files (*.*);;Binary Files (*.bin)");

// Runs act on the modal dialog of type T once it is up.
template <typename T>
void whenShown(std::function<void(T&)> act) {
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

private:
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
    QTest::newRow("no filter chosen yet") << false << QString() << "All Files (*.*)";
}

void QtPromptsTest::dialogsStartFromTheSharedState() {
    QFETCH(bool, saving);
    QFETCH(QString, selectedFilter);
    QFETCH(QString, expectedFilter);

    const QString last = m_dir.filePath("last.bin");
    const FileDialogState state{kFilters, last, selectedFilter};
    QFileDialog dialog;
    if (saving)
        romfix::prepareSaveDialog(dialog, state);
    else
        romfix::prepareOpenDialog(dialog, state);

    QCOMPARE(dialog.nameFilters(), QStringList({"All Files (*.*)", "Binary Files (*.bin)"}));
    QCOMPARE(dialog.selectedNameFilter(), expectedFilter);
    QCOMPARE(dialog.acceptMode(), saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(dialog.directory().absolutePath(), m_dir.path());
    // A name the user types that is not there still comes back to the load command.
    QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
}

void QtPromptsTest::saveDialogLeavesTheOverwriteQuestionToTheCommand() {
    QFileDialog dialog;
    romfix::prepareSaveDialog(dialog, FileDialogState{kFilters, {}, {}});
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

    const QString chosen = m_dir.filePath("not there yet.bin");
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        dialog.selectNameFilter("Binary Files (*.bin)");
        dialog.selectFile(chosen);
        QMetaObject::invokeMethod(&dialog, accept ? "accept" : "reject");
    });
    QtPrompts prompts;
    const FileDialogState state{kFilters, {}, "All Files (*.*)"};
    const auto choice = saving ? prompts.saveFile(state) : prompts.openFile(state);

    QCOMPARE(choice.has_value(), accept);
    if (accept) {
        QCOMPARE(choice->path, chosen);
        QCOMPARE(choice->selectedFilter, "Binary Files (*.bin)");
    }
}

void QtPromptsTest::messageBoxShowsWhatItIsGiven_data() {
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("press");

    QTest::newRow("OK") << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok;
    QTest::newRow("Yes of Yes/No") << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::Yes;
    QTest::newRow("No of Yes/No") << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::No;
}

void QtPromptsTest::messageBoxShowsWhatItIsGiven() {
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, press);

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

QTEST_MAIN(QtPromptsTest)
#include "qt_prompts_test.moc"
