// The window as laid out: every control where the design puts it, with its
// text, look and state.

#include "romfix/ui/patcher_layout.h"
#include "romfix/ui/patcher_window.h"
#include "romfix/ui/twips.h"
#include "scripted_prompts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cmath>

using romfix::PatcherWindow;
using romfix::testing::ScriptedPrompts;

namespace {

// Text sits at the top of its box in both constants. The design table stores them as plain
// integers, so they are compared with a cast of the label's own alignment.
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignTop;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignTop;

// Tries label, group box and push button in turn, because each Qt class keeps its visible text
// under a different getter. A widget of another kind, such as Line1, ends at the null string,
// which compares equal to the "" in its row.
QString textOf(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(control))
        return frame->title();
    if (const auto* button = qobject_cast<const QPushButton*>(control))
        return button->text();
    return QString();
}

}  // namespace

// Drives the layout through Qt Test: each slot ending in _data fills a table, and the slot of the
// same name runs once per row. Most tests lay out a bare QWidget at a fixed 96 dpi, so the
// expected pixels don't depend on the screen. Only windowFrame opens a real PatcherWindow.
// Controls are found by object name, which makes those names part of what is tested, and every
// test builds its own window, so no state passes between them.
class PatcherLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void controlsFollowTheDesign_data();
    void controlsFollowTheDesign();
    void controlsFitAndDoNotOverlap_data();
    void controlsFitAndDoNotOverlap();
    void twipsScaleWithDpi_data();
    void twipsScaleWithDpi();
    void windowFrame();
    void fonts();
    void aboutTextFitsItsBox();
    void aboutPanelGivesTheNotice();
    void debugPanelIsGreyed();
    void buttonsAreAboveTheFrames();
    void tabOrderIsLoadThenSave();
    void dataNoteAndShowChangesFit_data();
    void dataNoteAndShowChangesFit();
    void separatorIsInShadowColour();
};

void PatcherLayoutTest::controlsFollowTheDesign_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");  // 0 for controls without one

    // The row's name doubles as the object name to look up. An alignment given as {} becomes 0. An
    // empty container means the window itself, whose object name is left unset by the test.
    const auto row = [](const char* name, const char* container, QRect twips, const char* text,
                        Qt::Alignment alignment) {
        // clang-format off
        QTest::newRow(name) << QString(container) << twips << QString(text) << int(alignment);
    };
    // Positions are relative to the container, not to the window. Label26 at x 240 inside Frame1,
    // itself at x 240, therefore starts 480 twips from the window's left edge.
    row("Frame1",      "", {240, 240, 2175, 3855},  "",            {});
    row("Label26",     "Frame1", {240, 360, 1695, 495},  "Zyncart",     kCentre);
    row("Label27",     "Frame1", {240, 840, 1695, 255},  "ROM Patcher", kCentre);
    // The compiler joins adjacent literals, so PROJECT_VERSION has to expand to a string literal.
    row("Label28",     "Frame1", {240, 1200, 1695, 255}, "Version " PROJECT_VERSION, kCentre);
    row("Label30",     "Frame1", {240, 1920, 1695, 255}, "MIT licence", kCentre);
    row("Label31",     "Frame1", {120, 2520, 1935, 855},
        "This utility will try to fix ROM images which crash when run from the Zyncart menu (ZKX).",
        kLeft);
    row("Frame2",      "", {2760, 240, 6135, 2535}, "Input ROM", {});
    row("Label19",     "Frame2", {360, 480, 1095, 255},   "File name:",  kLeft);
    row("Label1",      "Frame2", {1560, 480, 4215, 255},  "",            kLeft);
    row("Label21",     "Frame2", {360, 840, 1095, 255},   "Header:",     kLeft);
    row("Label3",      "Frame2", {1560, 840, 1095, 255},  "",            kLeft);
    row("Label20",     "Frame2", {3480, 840, 855, 255},   "Size:",       kLeft);
    row("Label2",      "Frame2", {4440, 840, 1335, 255},  "",            kLeft);
    row("Label23",     "Frame2", {360, 1200, 1095, 255},  "Cart Title:", kLeft);
    row("Label4",      "Frame2", {1560, 1200, 2775, 1095}, "",           kLeft);
    row("Patch_Frame", "", {2760, 3120, 6135, 2415}, "Patched ROM", {});
    row("Label14",     "Patch_Frame", {360, 480, 1455, 255},   "INTPIA patches:", kLeft);
    row("Label7",      "Patch_Frame", {1920, 480, 495, 255},   "",                kLeft);
    row("Label15",     "Patch_Frame", {360, 720, 1455, 255},   "INTALL patches:", kLeft);
    row("Label9",      "Patch_Frame", {1920, 720, 495, 255},   "",                kLeft);
    row("Label16",     "Patch_Frame", {3240, 480, 1455, 255},  "DCNTRL patches:", kLeft);
    row("Label11",     "Patch_Frame", {4800, 480, 495, 255},   "",                kLeft);
    row("Label18",     "Patch_Frame", {3240, 720, 1455, 255},  "CNTRL patches:",  kLeft);
    row("Label17",     "Patch_Frame", {4800, 720, 495, 255},   "",                kLeft);
    // The one row that is 15 twips high, which gives 1 pixel at 96 dpi.
    row("Line1",       "Patch_Frame", {120, 1200, 5880, 15},   "",                {});
    row("Label13",     "Patch_Frame", {360, 1560, 2175, 255},  "Total Number of Patches:", kLeft);
    row("Label12",     "Patch_Frame", {2640, 1560, 495, 255},  "",                kLeft);
    row("Label25",     "Patch_Frame", {360, 1920, 2175, 255},  "Patched ROM Size:", kLeft);
    row("Label24",     "Patch_Frame", {2640, 1920, 1575, 255}, "",                kLeft);
    row("Frame3",      "", {240, 4440, 2175, 1095}, "Debug Info", {});
    row("Label5",      "Frame3", {240, 360, 615, 255},  "", kLeft);
    row("Label6",      "Frame3", {240, 600, 495, 255},  "", kLeft);
    row("Label8",      "Frame3", {840, 600, 495, 255},  "", kLeft);
    row("Label10",     "Frame3", {1440, 600, 495, 255}, "", kLeft);
    // The buttons belong to the window though they lie over frames, so their positions count from
    // the window's corner.
    row("Load_Button", "", {7320, 2160, 1215, 375}, "Load",       {});
    row("Save_Button", "", {7320, 4920, 1215, 375}, "Save As...", {});
    // Beside the design, in space it leaves free: above Save As, and the
    // strip under the panels.
    row("Show_Changes_Button", "", {6960, 4440, 1575, 375}, "Show changes...", {});
    // The strip starts at 5535, where Frame3 (4440 + 1095) and Patch_Frame (3120 + 2415) both end.
    // Its own end, 5775, is the full height of the window, so there is no room left to make it
    // taller.
    row("Data_Note",   "", {240, 5535, 8655, 240}, "", Qt::AlignLeft | Qt::AlignVCenter);
    // clang-format on
}

// Checks one control per row against a freshly built window, so a wrong control fails under its
// own name and leaves the other rows running.
void PatcherLayoutTest::controlsFollowTheDesign() {
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(int, alignment);

    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    const QString name = QTest::currentDataTag();
    // The search goes through nested children too, so finding the control says nothing about where
    // it sits. The parent check below does that.
    const auto* control = window.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);

    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->parentWidget()->window(), &window);
    // 15 twips to a pixel at 96 dpi; the line is one pixel thick.
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    // Every number in the table is a multiple of 15, so the integer divisions lose nothing.
    // Load_Button's 7320, 2160, 1215, 375 becomes 488, 144, 81, 25. A new row off that grid would
    // be truncated here, while the layout rounds.
    QCOMPARE(control->geometry(), pixels);
    QCOMPARE(textOf(control), text);
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        QCOMPARE(int(label->alignment()), alignment);
        // With plain text, a label shows characters such as < as they are instead of reading them
        // as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

void PatcherLayoutTest::controlsFitAndDoNotOverlap_data() {
    QTest::addColumn<double>("dpi");
    // The list mixes whole multiples of 96 with scales where twips divide unevenly. At 110 dpi a
    // label 255 twips high comes to 19.48 pixels, so rounding can move an edge.
    for (const double dpi : {96.0, 110.0, 120.0, 144.0, 168.0, 192.0, 288.0})
        QTest::addRow("%g dpi", dpi) << dpi;
}

// At any scale every control lies inside its container, and no two controls
// of one container cover each other beyond the 15-twip seam where the
// design lets a label's box reach into the next row. Only the two buttons
// are meant to lie over a frame.
void PatcherLayoutTest::controlsFitAndDoNotOverlap() {
    QFETCH(double, dpi);
    QWidget window;
    romfix::buildPatcherLayout(window, dpi);
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    // Without a lower bound, a layout that built nothing would pass, since the loops below would
    // have nothing to check.
    QVERIFY(controls.size() >= 30);  // the design has 37
    // A twip is 1/1440 inch. The seam rounds up to whole pixels: 1 at 96 dpi, 2 at 110 dpi (1.15)
    // and 3 at 288 dpi.
    const int seam = int(std::ceil(15 * dpi / 1440));
    // Tests both orders because the loops below meet each pair twice, once from either side.
    const auto isButtonOverFrame = [](const QWidget* a, const QWidget* b) {
        return (qobject_cast<const QPushButton*>(a) && qobject_cast<const QGroupBox*>(b)) ||
               (qobject_cast<const QGroupBox*>(a) && qobject_cast<const QPushButton*>(b));
    };
    for (const QWidget* control : controls) {
        const QString name = control->objectName();
        QVERIFY2(!control->geometry().isEmpty(), qPrintable(name));
        // A child's geometry is in its parent's coordinates, as is the parent's rect(), so the two
        // compare directly.
        QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), qPrintable(name));
        for (const QWidget* other : controls) {
            if (other == control || other->parentWidget() != control->parentWidget() ||
                isButtonOverFrame(control, other))
                continue;
            const QRect shared = control->geometry().intersected(other->geometry());
            // The thinner side of the shared area is what counts. At 96 dpi Label26 covers rows 24
            // to 56 and Label27 starts at row 56, so they share 113 by 1 pixels and pass with a
            // seam of 1.
            QVERIFY2(shared.isEmpty() || std::min(shared.width(), shared.height()) <= seam,
                     qPrintable(name + " overlaps " + other->objectName()));
        }
    }
}

void PatcherLayoutTest::twipsScaleWithDpi_data() {
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QRect>("pixels");

    QTest::newRow("96 dpi") << QRect(7320, 2160, 1215, 375) << 96.0 << QRect(488, 144, 81, 25);
    // The factor is 0.1 here. The right edge, 8535 twips, falls on 853.5 and rounds to 854, so the
    // width is 854 - 732 = 122. The bottom, 2535, rounds to 254 and gives a height of 254 - 216 =
    // 38.
    QTest::newRow("144 dpi, halves round up")
        << QRect(7320, 2160, 1215, 375) << 144.0 << QRect(732, 216, 122, 38);
    // The size of the whole window, which is 609 by 385 pixels at 96 dpi, doubled.
    QTest::newRow("192 dpi") << QRect(0, 0, 9135, 5775) << 192.0 << QRect(0, 0, 1218, 770);
    // Neighbours that touch in twips still touch in pixels.
    QTest::newRow("edges, not sizes") << QRect(10, 10, 10, 10) << 96.0 << QRect(1, 1, 0, 0);
}

void PatcherLayoutTest::twipsScaleWithDpi() {
    QFETCH(QRect, twips);
    QFETCH(double, dpi);
    QFETCH(QRect, pixels);
    QCOMPARE(romfix::twipsToPixels(twips, dpi), pixels);
}

void PatcherLayoutTest::windowFrame() {
    // Declared before the window it is passed to, so it is destroyed after it.
    ScriptedPrompts prompts;
    PatcherWindow window(prompts);
    QCOMPARE(window.windowTitle(), "Zyncart - ROM Patcher");
    const double scale = window.screen()->logicalDotsPerInch() / 96.0;
    // 609 by 385 is the 9135 by 5775 twip window at 96 dpi. Scaling by the screen's logical dpi
    // lets the test run on any desktop.
    const QSize client(qRound(609 * scale), qRound(385 * scale));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), client);
    QCOMPARE(window.maximumSize(), client);
    // The available area leaves out space the desktop reserves, such as a task bar, so its centre
    // can differ from the screen's.
    QCOMPARE(window.geometry().center(), window.screen()->availableGeometry().center());

    // The real window follows the screen's dpi.
    const auto* load = window.findChild<QPushButton*>("Load_Button");
    QCOMPARE(load->geometry(),
             romfix::twipsToPixels(QRect(7320, 2160, 1215, 375), window.screen()->logicalDotsPerInch()));
}

void PatcherLayoutTest::fonts() {
    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    QCOMPARE(window.font().pointSizeF(), 8.25);
    // The design face, else the first face of about its widths, else the
    // system's sans-serif.
    QString expected = QFontInfo(QFont("Sans Serif")).family();
    for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans"}) {
        // The order of the names is the order of preference: the first installed one wins and the
        // rest are not looked at.
        if (QFontDatabase::families().contains(family)) {
            expected = family;
            break;
        }
    }
    QCOMPARE(QFontInfo(window.font()).family(), expected);

    const auto* heading = window.findChild<QLabel*>("Label26");
    QCOMPARE(heading->font().pointSizeF(), 18.0);
    QVERIFY(!heading->font().bold());
    const auto* subtitle = window.findChild<QLabel*>("Label27");
    QVERIFY(subtitle->font().bold());
    QCOMPARE(subtitle->font().pointSizeF(), 8.25);
    QVERIFY(window.findChild<QLabel*>("Label31")->wordWrap());
    // An ordinary label sets no font of its own and must end up with the window's.
    QCOMPARE(window.findChild<QLabel*>("Label19")->font(), window.font());
}

void PatcherLayoutTest::aboutTextFitsItsBox() {
    // If the chosen font resolves to the generic sans-serif, its letter widths are unknown and the
    // measurement below would say nothing about the layout.
    if (QFontInfo(romfix::patcherFont()).family() == QFontInfo(QFont("Sans Serif")).family())
        QSKIP("no face of the design font's widths on this system");
    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    const auto* about = window.findChild<QLabel*>("Label31");
    // heightForWidth gives the height of the text once wrapped to the label's width. At 96 dpi the
    // box is 129 by 57 pixels, so the sentence has to wrap within 57.
    QVERIFY(about->heightForWidth(about->width()) <= about->height());
}

// The panel names the licence; resting on it shows the copyright too.
void PatcherLayoutTest::aboutPanelGivesTheNotice() {
    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    QCOMPARE(window.findChild<QGroupBox*>("Frame1")->toolTip(),
             "Copyright (C) 2027 the Vectrex cartridge tools developers\n"
             "Free software under the MIT licence; there is NO WARRANTY.");
}

void PatcherLayoutTest::debugPanelIsGreyed() {
    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    for (const char* name : {"Frame3", "Label5", "Label6", "Label8", "Label10"}) {
        const auto* control = window.findChild<QWidget*>(name);
        // isEnabled() gives the effective state, so a label greyed only because its frame is
        // disabled passes as well.
        QVERIFY2(!control->isEnabled(), name);
    }
    // Everything else starts enabled, except Save As... and Show changes...
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        // The comparison below works both ways: a listed control that is enabled fails, and so
        // does an unlisted one that is greyed. A new control that starts disabled has to be added
        // here.
        const bool greyed =
            control->objectName() == "Save_Button" || control->objectName() == "Show_Changes_Button" ||
            control->parentWidget()->objectName() == "Frame3" || control->objectName() == "Frame3";
        QVERIFY2(control->isEnabled() != greyed, qPrintable(control->objectName()));
    }
}

void PatcherLayoutTest::buttonsAreAboveTheFrames() {
    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const char* name : {"Load_Button", "Save_Button", "Show_Changes_Button"}) {
        auto* button = window.findChild<QPushButton*>(name);
        QCOMPARE(button->parentWidget(), &window);
        // The top-most control under the button's centre is the button.
        QCOMPARE(window.childAt(button->geometry().center()), button);
    }
    const auto* load = window.findChild<QPushButton*>("Load_Button");
    // ... although each lies inside a frame's corner.
    QVERIFY(window.findChild<QGroupBox*>("Frame2")->geometry().contains(load->geometry()));
    const auto* save = window.findChild<QPushButton*>("Save_Button");
    QVERIFY(window.findChild<QGroupBox*>("Patch_Frame")->geometry().contains(save->geometry()));
    const auto* changes = window.findChild<QPushButton*>("Show_Changes_Button");
    QVERIFY(window.findChild<QGroupBox*>("Patch_Frame")->geometry().contains(changes->geometry()));
}

void PatcherLayoutTest::tabOrderIsLoadThenSave() {
    QWidget window;
    const romfix::PatcherControls controls = romfix::buildPatcherLayout(window, 96);
    controls.saveButton->setEnabled(true);
    QStringList order;
    // The focus chain is a ring, so the walk ends when it returns to the window. It filters by
    // focus policy and not by enabled state, which is why Show_Changes_Button is listed while
    // still disabled.
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
    QCOMPARE(order, QStringList({"Load_Button", "Save_Button", "Show_Changes_Button"}));
}

// The note's longest sentences and the button's caption are read whole at
// any scale.
void PatcherLayoutTest::dataNoteAndShowChangesFit_data() {
    // Fills this test's table with the same dpi rows, so a scale added there is tested here too.
    controlsFitAndDoNotOverlap_data();
}

void PatcherLayoutTest::dataNoteAndShowChangesFit() {
    QFETCH(double, dpi);
    QWidget window;
    romfix::buildPatcherLayout(window, dpi);
    const auto* note = window.findChild<QLabel*>("Data_Note");
    const QFontMetrics metrics(note->font());
    for (const char* text :
         {"1 of the 4 patches is not on a traced code path: it may be data. Show changes... lists it.",
          "123 of the 1234 patches are not on a traced code path: they may be data. Show changes... lists "
          "them."}) {
        // Measures the text on a single line. At 96 dpi the note is 577 pixels wide, and the
        // sentence with large counts is the tighter case.
        QVERIFY2(metrics.horizontalAdvance(text) <= note->width(), text);
        QVERIFY(metrics.height() <= note->height());
    }
    const auto* button = window.findChild<QPushButton*>("Show_Changes_Button");
    // The size hint covers the caption plus the style's own margins, so this asks for more than
    // the bare text width.
    QVERIFY(button->sizeHint().width() <= button->width());
}

void PatcherLayoutTest::separatorIsInShadowColour() {
    QWidget window;
    romfix::buildPatcherLayout(window, 96);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto* line = window.findChild<QWidget*>("Line1");
    QCOMPARE(line->height(), 1);

    const QImage shot = window.grab().toImage();
    const QColor shadow = window.palette().color(QPalette::Dark);
    // If the theme used one colour for both, the pixel check below would pass with no line drawn.
    QVERIFY(shadow != window.palette().color(QPalette::Window));
    // The line is nested in Patch_Frame, so its centre must be mapped to the window before it can
    // index the grabbed image.
    const QPoint middle = line->mapTo(&window, line->rect().center());
    // The grabbed image is in device pixels. At a ratio of 2, the point 387, 288 is found at 774,
    // 576.
    const qreal ratio = shot.devicePixelRatio();
    QCOMPARE(shot.pixel(qRound(middle.x() * ratio), qRound(middle.y() * ratio)), shadow.rgb());
}

// Supplies main() with a QApplication, which widgets need before they can be created.
QTEST_MAIN(PatcherLayoutTest)
#include "patcher_layout_test.moc"
