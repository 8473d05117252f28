// The prompts on QMessageBox: the boxes as the window asks for them, the
// user's answer handed back.

#include "cartsend/ui/dialog_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using cartsend::DialogPrompts;
using cartsend::MessageIcon;

namespace {

// Runs act on the message box once it is up.
void whenShown(std::function<void(QMessageBox&)> act) {
    // The prompts block until the box is answered, so `act` has to be queued before the prompt is
    // called. The zero timer fires once an event loop runs, which here is the box's own. `act` is
    // captured by copy because this function has returned by then.
    QTimer::singleShot(0, qApp, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            qWarning("no message box is up");
            QApplication::activeModalWidget()->close();
            return;
        }
        act(*box);
    });
}

}  // namespace

// Each test queues its answer with whenShown(), then calls the prompt, which returns once that
// answer has closed the box.
class DialogPromptsTest : public QObject {
    Q_OBJECT

private slots:
    void questionDefaultsToNo_data();
    void questionDefaultsToNo();
    void detailIsTheSecondParagraph_data();
    void detailIsTheSecondParagraph();
};

void DialogPromptsTest::questionDefaultsToNo_data() {
    QTest::addColumn<QString>("answer");  // a key, or the button clicked
    QTest::addColumn<bool>("yes");
    QTest::newRow("Enter") << u"Enter"_s << false;
    QTest::newRow("Escape") << u"Escape"_s << false;
    QTest::newRow("No clicked") << u"No"_s << false;
    QTest::newRow("Yes clicked") << u"Yes"_s << true;
}

void DialogPromptsTest::questionDefaultsToNo() {
    QFETCH(QString, answer);
    QFETCH(bool, yes);
    QString text;
    QString title;
    // Starts at a value the test does not expect, so the icon check fails if the lambda never ran.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The lambda only records: a failed QCOMPARE in here would leave the lambda alone, with the
    // box still unanswered. The references stay valid because the test's frame waits inside
    // question().
    whenShown([&](QMessageBox& box) {
        text = box.text();
        title = box.windowTitle();
        icon = box.icon();
        buttons = box.standardButtons();
        // The keys go to the box, not to a button, so its default and escape handling pick the
        // answer.
        if (answer == u"Enter"_s)
            QTest::keyClick(&box, Qt::Key_Return);
        else if (answer == u"Escape"_s)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            box.button(answer == u"Yes"_s ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    DialogPrompts prompts;
    // The carriage return passed in must reach the box as a line feed.
    QCOMPARE(prompts.question(u"Korvane"_s, u"Stop it?\rReally"_s), yes);
    QCOMPARE(text, u"Stop it?\nReally"_s);
    QCOMPARE(title, u"Korvane"_s);
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
}

void DialogPromptsTest::detailIsTheSecondParagraph_data() {
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("shown");
    // With a null detail no blank line may trail the text.
    QTest::newRow("none") << QString() << u"Timeout."_s;
    QTest::newRow("two lines") << u"No echo.\rReset it."_s << u"Timeout.\n\nNo echo.\nReset it."_s;
    QTest::newRow("markup shown as it is")
        << u"<b>/dev/x</b> could not be opened."_s << u"Timeout.\n\n<b>/dev/x</b> could not be opened."_s;
}

// The text stays the box's first line; the detail stands below it as a
// paragraph of its own, as written, markup and all.
void DialogPromptsTest::detailIsTheSecondParagraph() {
    QFETCH(QString, detail);
    QFETCH(QString, shown);
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    whenShown([&](QMessageBox& box) {
        text = box.text();
        format = box.textFormat();
        icon = box.icon();
        title = box.windowTitle();
        box.button(QMessageBox::Ok)->click();
    });
    DialogPrompts prompts;
    prompts.message(MessageIcon::Error, u"Korvane"_s, u"Timeout."_s, detail);
    QCOMPARE(text, shown);
    // The text alone would match under AutoText too, where Qt may render the tags; the plain
    // format is what keeps `<b>` visible.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(title, u"Korvane"_s);
}

// Creates the QApplication that the widgets and the timer's `qApp` context need.
QTEST_MAIN(DialogPromptsTest)
#include "dialog_prompts_test.moc"
