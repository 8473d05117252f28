// The "Show changes..." entry of the Patched ROM panel's context menu,
// driven through the real window with scripted dialogs.

#include "romfix/patch/changes_listing.h"
#include "romfix/patch/patch_engine.h"
#include "romfix/ui/patcher_window.h"
#include "scripted_prompts.h"
#include "tests/support/romfix_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using romfix::PatcherWindow;
using romfix::testing::headerWithTitleAbc;
using romfix::testing::hex;
using romfix::testing::ScriptedPrompts;

namespace {

// BRA over BD F1 8B held as data, then JSR $F18B and LDA #$9F; STA $D002
// as code: one site not reached, two reached.
QByteArray patchedImage() {
    return headerWithTitleAbc() + hex("20 03 BD F1 8B BD F1 8B 86 9F B7 D0 02 39");
}

// The listing the engine itself gives of the bytes.
QString changesOf(const QByteArray& bytes) {
    romfix::Image image = romfix::testing::toImage(bytes);
    const romfix::PatchReport report = romfix::patchImage(image, romfix::readTitleList(image).headerEnd);
    return QString::fromStdString(romfix::changesListing(report));
}

// What the panel's context menu offered when it opened.
struct MenuSeen {
    QStringList texts;
    QList<bool> enabled;
};

}  // namespace

class ShowChangesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void disabledBeforeAnyImage();
    void disabledWhenNothingWasPatched();
    void showsTheChangesOfThePatchedImage();
    void theMenuOpensOnThePanel();
    void nextLoadClosesTheWindow();
    void theButtonOpensTheChanges();
    void dataNoteCountsPatchesOffTheCode_data();
    void dataNoteCountsPatchesOffTheCode();
    void nextLoadClearsTheNote();

private:
    QGroupBox* frame() const { return m_window->findChild<QGroupBox*>(QStringLiteral("Patch_Frame")); }
    QAction* action() const { return m_window->findChild<QAction*>(QStringLiteral("Show_Changes")); }
    QPushButton* button() const {
        return m_window->findChild<QPushButton*>(QStringLiteral("Show_Changes_Button"));
    }
    QString note() const { return m_window->findChild<QLabel*>(QStringLiteral("Data_Note"))->text(); }
    QDialog* changesWindow() const { return m_window->findChild<QDialog*>(QStringLiteral("Changes_Window")); }
    void load(const QByteArray& bytes);
    MenuSeen openMenu(bool trigger);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<PatcherWindow> m_window;
    int m_loads = 0;
};

void ShowChangesTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_window = std::make_unique<PatcherWindow>(*m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void ShowChangesTest::cleanup() {
    QCOMPARE(m_prompts->unscripted, 0);
    m_window.reset();
    m_prompts.reset();
    m_dir.reset();
}

void ShowChangesTest::load(const QByteArray& bytes) {
    m_prompts->answerOpen(
        romfix::testing::writeFile(*m_dir, QStringLiteral("game%1.bin").arg(++m_loads), bytes));
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("Load_Button")), Qt::LeftButton);
}

// Right-clicks the panel; the menu is looked at, and its first entry
// picked when trigger is set, while it is up.
MenuSeen ShowChangesTest::openMenu(bool trigger) {
    MenuSeen seen;
    QTimer::singleShot(0, this, [&seen, trigger] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (const QAction* entry : menu->actions()) {
            seen.texts << entry->text();
            seen.enabled << entry->isEnabled();
        }
        if (trigger && !menu->actions().isEmpty())
            menu->actions().constFirst()->trigger();
        menu->close();
    });
    const QPoint at = frame()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, frame()->mapToGlobal(at));
    QApplication::sendEvent(frame(), &event);
    return seen;
}

void ShowChangesTest::disabledBeforeAnyImage() {
    QVERIFY(action() != nullptr);
    QCOMPARE(action()->text(), QStringLiteral("Show changes..."));
    QVERIFY(frame()->actions().contains(action()));
    QVERIFY(!action()->isEnabled());
    const MenuSeen seen = openMenu(true);
    QCOMPARE(seen.texts, QStringList{"Show changes..."});
    QCOMPARE(seen.enabled, QList<bool>{false});
    QVERIFY(changesWindow() == nullptr);
}

void ShowChangesTest::disabledWhenNothingWasPatched() {
    m_prompts->answerBox(QMessageBox::Ok);  // no conflicts
    load(headerWithTitleAbc() + hex("12 39"));
    QVERIFY(!action()->isEnabled());
    // A refused redirect is a site, but the image is not patched.
    m_prompts->answerBox(QMessageBox::Ok);
    m_prompts->answerBox(QMessageBox::Ok);
    load(romfix::testing::padded(headerWithTitleAbc() + hex("BD F1 4C"), 32768));
    QVERIFY(!action()->isEnabled());
}

void ShowChangesTest::showsTheChangesOfThePatchedImage() {
    load(patchedImage());
    QVERIFY(action()->isEnabled());
    action()->trigger();
    QDialog* window = changesWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Changes"));
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Changes_Text"));
    QVERIFY(text != nullptr);
    QVERIFY(text->isReadOnly());
    // Every character as wide as the next, so that the columns line up.
    const QFontMetrics metrics(text->font());
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
             metrics.horizontalAdvance(QStringLiteral("MMMM")));
    const QString expected = changesOf(patchedImage());
    QVERIFY(expected.contains(
        QString::fromUtf8(romfix::kNotReachedMark.data(), qsizetype(romfix::kNotReachedMark.size()))));
    QCOMPARE(text->toPlainText(), expected);

    // A second pick brings the same window back.
    window->hide();
    action()->trigger();
    QCOMPARE(changesWindow(), window);
    QVERIFY(window->isVisible());
}

void ShowChangesTest::theMenuOpensOnThePanel() {
    load(patchedImage());
    const MenuSeen seen = openMenu(true);
    QCOMPARE(seen.texts, QStringList{"Show changes..."});
    QCOMPARE(seen.enabled, QList<bool>{true});
    QVERIFY(changesWindow() != nullptr && changesWindow()->isVisible());
    const auto* text = changesWindow()->findChild<QPlainTextEdit*>(QStringLiteral("Changes_Text"));
    QCOMPARE(text->toPlainText(), changesOf(patchedImage()));
}

// The listing belongs to one image: loading the next hides it, and the
// next one's listing replaces it.
void ShowChangesTest::nextLoadClosesTheWindow() {
    load(patchedImage());
    action()->trigger();
    QVERIFY(changesWindow()->isVisible());
    m_prompts->answerBox(QMessageBox::Ok);
    load(headerWithTitleAbc() + hex("12 39"));
    QVERIFY(!changesWindow()->isVisible());
    QVERIFY(!action()->isEnabled());

    const QByteArray other = headerWithTitleAbc() + hex("BD F1 4C");
    load(other);
    action()->trigger();
    const auto* text = changesWindow()->findChild<QPlainTextEdit*>(QStringLiteral("Changes_Text"));
    QCOMPARE(text->toPlainText(), changesOf(other));
}

// Offered as a button too, greyed while there is nothing to show.
void ShowChangesTest::theButtonOpensTheChanges() {
    QVERIFY(button() != nullptr);
    QCOMPARE(button()->text(), QStringLiteral("Show changes..."));
    QVERIFY(button()->isVisible());
    QVERIFY(!button()->isEnabled());
    m_prompts->answerBox(QMessageBox::Ok);  // no conflicts
    load(headerWithTitleAbc() + hex("12 39"));
    QVERIFY(!button()->isEnabled());

    load(patchedImage());
    QVERIFY(button()->isEnabled());
    QCOMPARE(m_prompts->boxes.size(), 1);  // nothing more than the no-conflicts box
    QTest::mouseClick(button(), Qt::LeftButton);
    QVERIFY(changesWindow() != nullptr && changesWindow()->isVisible());
    const auto* text = changesWindow()->findChild<QPlainTextEdit*>(QStringLiteral("Changes_Text"));
    QCOMPARE(text->toPlainText(), changesOf(patchedImage()));
}

void ShowChangesTest::dataNoteCountsPatchesOffTheCode_data() {
    QTest::addColumn<QByteArray>("code");  // behind the header
    QTest::addColumn<QString>("note");

    // BRA over JSR $F18B held as data; the JSR behind it, the LDA #$9F;
    // STA $D002 and the RTS are code.
    QTest::newRow("1 of 3") << hex("20 03 BD F1 8B BD F1 8B 86 9F B7 D0 02 39")
                            << "1 of the 3 patches is not on a traced code path: it may be data. "
                               "Show changes... lists it.";
    // BRA over two calls held as data, then JSR $F14C; RTS.
    QTest::newRow("2 of 3") << hex("20 06 BD F1 8B BD F1 8B BD F1 4C 39")
                            << "2 of the 3 patches are not on a traced code path: they may be data. "
                               "Show changes... lists them.";
    // RTS first: nothing behind it is reached.
    QTest::newRow("the only patch") << hex("39 BD F1 4C")
                                    << "The patch is not on a traced code path: it may be data. "
                                       "Show changes... lists it.";
    QTest::newRow("none of 2") << hex("39 BD F1 4C 86 9F 97 02")
                               << "None of the 2 patches is on a traced code path: they may be data. "
                                  "Show changes... lists them.";
    QTest::newRow("every patch on code") << hex("BD F1 4C 86 9F 97 02 39") << QString();
}

// Told without a box, under the panels, once the image is patched.
void ShowChangesTest::dataNoteCountsPatchesOffTheCode() {
    QFETCH(QByteArray, code);
    QFETCH(QString, note);

    load(headerWithTitleAbc() + code);
    QVERIFY(m_prompts->boxes.isEmpty());
    QVERIFY(action()->isEnabled());
    QCOMPARE(this->note(), note);
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("Data_Note"));
    QVERIFY(label->isVisible());
    // Nothing lies over it.
    QCOMPARE(m_window->childAt(label->geometry().center()), label);
}

void ShowChangesTest::nextLoadClearsTheNote() {
    const QString note = QStringLiteral(
        "1 of the 3 patches is not on a traced code path: it may be data. Show changes... lists it.");
    load(patchedImage());
    QCOMPARE(this->note(), note);
    m_prompts->cancelOpen();
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("Load_Button")), Qt::LeftButton);
    QCOMPARE(this->note(), QString());
    QVERIFY(!button()->isEnabled());

    load(patchedImage());
    QCOMPARE(this->note(), note);
    m_prompts->answerBox(QMessageBox::Ok);  // no conflicts
    load(headerWithTitleAbc() + hex("12 39"));
    QCOMPARE(this->note(), QString());
}

QTEST_MAIN(ShowChangesTest)
#include "show_changes_test.moc"
