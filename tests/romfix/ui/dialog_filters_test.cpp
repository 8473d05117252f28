// The filter lists of the window's real open and save dialogs, as a user
// meets them: each entry by its name, and the files each one lists.

#include "romfix/ui/patcher_window.h"
#include "romfix/ui/qt_prompts.h"
#include "tests/support/romfix_fixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using romfix::PatcherWindow;
using romfix::QtPrompts;
using romfix::testing::headerWithTitleAbc;
using romfix::testing::hex;

namespace {

const QString kAllFiles = QStringLiteral("All Files (*.*)");
const QString kBinaryFiles = QStringLiteral("Binary Files (*.bin)");
const QString kVectrexImages = QStringLiteral("Vectrex Images (*.vec)");
const QString kArchives = QStringLiteral("Archives (*.zip *.7z *.tar *.tar.gz *.tgz *.gz)");

// Patched: one JSR $F14C, 25 bytes grow to 50.
QByteArray intpiaImage() {
    return headerWithTitleAbc() + hex("BD F1 4C");
}

// Runs act on the file dialog once it is up, and closes it if act did not.
void whenDialogShown(std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, qApp, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            qWarning("no file dialog is up");
            if (QApplication::activeModalWidget() != nullptr)
                QApplication::activeModalWidget()->close();
            return;
        }
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

QComboBox* filterList(const QFileDialog& dialog) {
    return dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

QStringList shownFilters(const QFileDialog& dialog) {
    QStringList shown;
    if (const QComboBox* list = filterList(dialog))
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
    return shown;
}

// The list or the detail view, whichever the dialog shows.
QAbstractItemView* fileList(const QFileDialog& dialog) {
    for (const char* name : {"listView", "treeView"}) {
        auto* view = dialog.findChild<QAbstractItemView*>(QString::fromLatin1(name));
        if (view != nullptr && view->isVisible())
            return view;
    }
    return nullptr;
}

// The names the dialog lists in its folder, sorted.
QStringList listed(const QFileDialog& dialog) {
    QStringList names;
    const QAbstractItemView* view = fileList(dialog);
    if (view == nullptr)
        return names;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        names << model->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Picks the entry shown as name in the filter list, as the user does.
bool pickFilter(QFileDialog& dialog, const QString& name) {
    QComboBox* list = filterList(dialog);
    const int index = list != nullptr ? list->findText(name) : -1;
    if (index < 0)
        return false;
    list->setCurrentIndex(index);
    emit list->activated(index);
    return true;
}

}  // namespace

class DialogFiltersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachEntryListsItsFiles_data();
    void eachEntryListsItsFiles();
    void anImageWithoutADotIsPicked();

private:
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(name); }

    QTemporaryDir m_dir;
    QString m_folder;  // what the dialogs are pointed at
    std::unique_ptr<QtPrompts> m_prompts;
    std::unique_ptr<PatcherWindow> m_window;
};

void DialogFiltersTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Qt's own dialog, the same on every desktop, so the test can drive it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    m_folder = m_dir.filePath(QStringLiteral("images"));
    // An image named without a dot, as images copied from old media often are.
    for (const char* name : {"GAME", "game.bin", "game.vec", "games.zip", "notes.txt"})
        romfix::testing::writeFile(m_dir, QStringLiteral("images/") + name, intpiaImage());
}

void DialogFiltersTest::init() {
    m_prompts = std::make_unique<QtPrompts>();
    m_window = std::make_unique<PatcherWindow>(*m_prompts);
    m_prompts->setParent(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void DialogFiltersTest::cleanup() {
    m_window.reset();
    m_prompts.reset();
}

void DialogFiltersTest::eachEntryListsItsFiles_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("files");

    const QStringList all{"GAME", "game.bin", "game.vec", "games.zip", "notes.txt"};
    for (const bool saving : {false, true}) {
        const char* dialog = saving ? "save" : "open";
        QTest::addRow("%s, all files", dialog) << saving << kAllFiles << all;
        QTest::addRow("%s, binary files", dialog) << saving << kBinaryFiles << QStringList{"game.bin"};
        QTest::addRow("%s, Vectrex images", dialog) << saving << kVectrexImages << QStringList{"game.vec"};
    }
    QTest::newRow("open, archives") << false << kArchives << QStringList{"games.zip"};
}

void DialogFiltersTest::eachEntryListsItsFiles() {
    QFETCH(bool, saving);
    QFETCH(QString, filter);
    QFETCH(QStringList, files);

    if (saving) {
        // Loaded from elsewhere, so that Save As starts in another folder.
        m_window->loadPath(
            romfix::testing::writeFile(m_dir, QStringLiteral("from/loaded.bin"), intpiaImage()));
        QVERIFY(button("Save_Button")->isEnabled());
    }
    QStringList entries;
    QString startsWith;
    bool picked = false;
    QStringList seen;
    whenDialogShown([&](QFileDialog& dialog) {
        entries = shownFilters(dialog);
        startsWith = filterList(dialog) != nullptr ? filterList(dialog)->currentText() : QString();
        dialog.setDirectory(m_folder);
        picked = pickFilter(dialog, filter);
        // The folder is read in the background.
        (void)QTest::qWaitFor([&] { return listed(dialog) == files; });
        seen = listed(dialog);
    });
    QTest::mouseClick(button(saving ? "Save_Button" : "Load_Button"), Qt::LeftButton);

    QStringList expected{kAllFiles, kBinaryFiles, kVectrexImages};
    if (!saving)
        expected << kArchives;
    QCOMPARE(entries, expected);
    QCOMPARE(startsWith, kAllFiles);
    QVERIFY(picked);
    QCOMPARE(seen, files);
}

// Listed under "All Files (*.*)", clicked, opened and loaded.
void DialogFiltersTest::anImageWithoutADotIsPicked() {
    bool listedThere = false;
    whenDialogShown([&](QFileDialog& dialog) {
        dialog.setDirectory(m_folder);
        listedThere = QTest::qWaitFor([&] { return listed(dialog).contains("GAME"); });
        QAbstractItemView* view = fileList(dialog);
        if (view == nullptr)
            return;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex item = model->index(row, 0, view->rootIndex());
            if (item.data().toString() == "GAME") {
                view->scrollTo(item);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
            }
        }
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    QTest::mouseClick(button("Load_Button"), Qt::LeftButton);

    QVERIFY(listedThere);
    QCOMPARE(m_window->findChild<QLabel*>("Label1")->text(), QDir(m_folder).filePath("GAME"));
    QCOMPARE(m_window->findChild<QLabel*>("Label24")->text(), "50 bytes");
}

QTEST_MAIN(DialogFiltersTest)
#include "dialog_filters_test.moc"
