/*
 * Builds the patcher window from tables: positions and sizes in twips, captions and object names
 * stand in constant arrays, and buildPatcherLayout turns them into widgets at the given dpi.
 * Frames come first, since labels are placed inside a frame found by its object name; buttons and
 * the data note are children of the window itself. The labels that show values are then looked up
 * by name and handed back as pointers in PatcherControls. Qt's parent ownership frees all the
 * widgets with the window.
 */
#include "romfix/ui/patcher_layout.h"

#include "plumbing/program_texts.h"
#include "romfix/ui/twips.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <string_view>

namespace romfix {

namespace {

// At 96 dpi, 15 twips to a pixel, this is 609 by 385 pixels.
constexpr QSize kClientTwips{9135, 5775};
constexpr double kFontPoints = 8.25;

// A group box, in twips from the window's top left corner. Disabling one also disables everything
// inside it.
struct FrameSpec {
    const char* name;
    QRect twips;
    const char* caption;
    bool enabled;
};

// The right-hand frames end at 2760 + 6135 = 8895, which leaves the same 240 twips to the window's
// edge as the left-hand frames have. The two lower frames both end at 5535, and the data note
// starts there.
constexpr std::array kFrames{
    // clang-format off
    FrameSpec{"Frame1",      {240, 240, 2175, 3855},  "",            true},   // about panel
    FrameSpec{"Frame2",      {2760, 240, 6135, 2535}, "Input ROM",   true},
    FrameSpec{"Patch_Frame", {2760, 3120, 6135, 2415}, "Patched ROM", true},
    FrameSpec{"Frame3",      {240, 4440, 2175, 1095}, "Debug Info",  false},  // greyed debug panel
    // clang-format on
};

// Alignment and font of a label; applyLook holds the matching settings.
enum class Look {
    Plain,  // left, top
    Centred,
    Heading,  // centred, 18 pt
    Bold,     // centred, bold
    Wrapped,  // left, top, word-wrapped
};

// The rectangle counts from the container's corner, not the window's: Label1 at (1560, 480) in
// Frame2 at (2760, 240) lies at (4320, 720) in the window, or pixel (288, 48) at 96 dpi. The
// container must be a name from kFrames.
struct LabelSpec {
    const char* name;
    const char* container;
    QRect twips;
    const char* text;  // empty for the value labels
    Look look;
    bool enabled;
};

// Labels with an empty text are filled in by the window's load and emptied before the next one.
// Their names are looked up again at the end of buildPatcherLayout, so a name changed here must
// change there too.
constexpr std::array kLabels{
    // clang-format off
    // about panel
    LabelSpec{"Label26", "Frame1", {240, 360, 1695, 495},  "Zyncart",     Look::Heading, true},
    LabelSpec{"Label27", "Frame1", {240, 840, 1695, 255},  "ROM Patcher", Look::Bold,    true},
    LabelSpec{"Label28", "Frame1", {240, 1200, 1695, 255}, "Version " PROJECT_VERSION, Look::Centred, true},
    LabelSpec{"Label29", "Frame1", {240, 1680, 1695, 255}, "Qt 6 edition", Look::Centred, true},
    LabelSpec{"Label30", "Frame1", {240, 1920, 1695, 255}, "MIT licence", Look::Centred, true},
    LabelSpec{"Label31", "Frame1", {120, 2520, 1935, 855},
              "This utility will try to fix ROM images which crash when run from the Zyncart menu (ZKX).",
              Look::Wrapped, true},
    // input panel
    LabelSpec{"Label19", "Frame2", {360, 480, 1095, 255},   "File name:",  Look::Plain, true},
    LabelSpec{"Label1",  "Frame2", {1560, 480, 4215, 255},  "",            Look::Plain, true},
    LabelSpec{"Label21", "Frame2", {360, 840, 1095, 255},   "Header:",     Look::Plain, true},
    LabelSpec{"Label3",  "Frame2", {1560, 840, 1095, 255},  "",            Look::Plain, true},
    LabelSpec{"Label20", "Frame2", {3480, 840, 855, 255},   "Size:",       Look::Plain, true},
    LabelSpec{"Label2",  "Frame2", {4440, 840, 1335, 255},  "",            Look::Plain, true},
    LabelSpec{"Label23", "Frame2", {360, 1200, 1095, 255},  "Cart Title:", Look::Plain, true},
    LabelSpec{"Label4",  "Frame2", {1560, 1200, 2775, 1095}, "",           Look::Plain, true},  // one title entry a line
    // result panel
    LabelSpec{"Label14", "Patch_Frame", {360, 480, 1455, 255},   "INTPIA patches:", Look::Plain, true},
    LabelSpec{"Label7",  "Patch_Frame", {1920, 480, 495, 255},   "",                Look::Plain, true},
    LabelSpec{"Label15", "Patch_Frame", {360, 720, 1455, 255},   "INTALL patches:", Look::Plain, true},
    LabelSpec{"Label9",  "Patch_Frame", {1920, 720, 495, 255},   "",                Look::Plain, true},
    LabelSpec{"Label16", "Patch_Frame", {3240, 480, 1455, 255},  "DCNTRL patches:", Look::Plain, true},
    LabelSpec{"Label11", "Patch_Frame", {4800, 480, 495, 255},   "",                Look::Plain, true},
    LabelSpec{"Label18", "Patch_Frame", {3240, 720, 1455, 255},  "CNTRL patches:",  Look::Plain, true},
    LabelSpec{"Label17", "Patch_Frame", {4800, 720, 495, 255},   "",                Look::Plain, true},
    LabelSpec{"Label13", "Patch_Frame", {360, 1560, 2175, 255},  "Total Number of Patches:", Look::Plain, true},
    LabelSpec{"Label12", "Patch_Frame", {2640, 1560, 495, 255},  "",                Look::Plain, true},
    LabelSpec{"Label25", "Patch_Frame", {360, 1920, 2175, 255},  "Patched ROM Size:", Look::Plain, true},
    LabelSpec{"Label24", "Patch_Frame", {2640, 1920, 1575, 255}, "",                Look::Plain, true},
    // debug panel
    LabelSpec{"Label5",  "Frame3", {240, 360, 615, 255},  "", Look::Plain, false},  // header end
    LabelSpec{"Label6",  "Frame3", {240, 600, 495, 255},  "", Look::Plain, false},  // INTPIA candidates
    LabelSpec{"Label8",  "Frame3", {840, 600, 495, 255},  "", Look::Plain, false},  // INTALL candidates
    LabelSpec{"Label10", "Frame3", {1440, 600, 495, 255}, "", Look::Plain, false},  // store candidates
    // clang-format on
};

// Line1 runs from (120, 1200) to (6000, 1200) inside Patch_Frame.
constexpr QRect kLine1Twips{120, 1200, 5880, 15};

// Unlike a label's, this rectangle counts from the window's corner, even where the button appears
// to lie in a frame.
struct ButtonSpec {
    const char* name;
    QRect twips;
    const char* caption;
    bool enabled;
};

// Load works from the start, while Save As stays disabled until an image has been patched.
constexpr ButtonSpec kLoadButton{"Load_Button", {7320, 2160, 1215, 375}, "Load", true};
constexpr ButtonSpec kSaveButton{"Save_Button", {7320, 4920, 1215, 375}, "Save As...", false};

// Not in the design: they take free space only, so that every control the
// design places stays where it is. The button sits above Save As in the
// panel's corner; the note runs under the panels, the only free strip wide
// enough for its sentence in one line.
constexpr ButtonSpec kShowChangesButton{
    "Show_Changes_Button", {6960, 4440, 1575, 375}, "Show changes...", false};
// The strip starts at 5535, where the lower frames end, and its 240 twips reach exactly to the
// window's bottom at 5775.
constexpr QRect kDataNoteTwips{240, 5535, 8655, 240};

void applyLook(QLabel& label, Look look) {
    // A copy of the font the label has from its parents; Heading and Bold change one property of
    // it and set it back, so the family stays the window's.
    QFont font = label.font();
    switch (look) {
    case Look::Plain: label.setAlignment(Qt::AlignLeft | Qt::AlignTop); break;
    case Look::Centred: label.setAlignment(Qt::AlignHCenter | Qt::AlignTop); break;
    case Look::Heading:
        label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        font.setPointSizeF(18);
        label.setFont(font);
        break;
    case Look::Bold:
        label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        font.setBold(true);
        label.setFont(font);
        break;
    case Look::Wrapped:
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label.setWordWrap(true);
        break;
    }
}

// The button is a child of the window rather than of a frame, so a frame's enabled state does not
// reach it and the window switches each button by itself.
QPushButton* makeButton(QWidget& window, const ButtonSpec& entry, double dpi) {
    auto* button = new QPushButton(QString::fromLatin1(entry.caption), &window);
    button->setObjectName(QString::fromLatin1(entry.name));
    button->setGeometry(twipsToPixels(entry.twips, dpi));
    button->setEnabled(entry.enabled);
    button->raise();  // drawn above the frame it overlaps
    return button;
}

// findChild searches all levels, so labels inside the frames are found from the window. It gives
// null for an unknown name.
QLabel* label(QWidget& window, std::string_view name) {
    return window.findChild<QLabel*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace

QFont patcherFont() {
    // Only family and size are replaced below; the other properties stay those of the system's
    // font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The layout was drawn for "MS Sans Serif"; the faces behind it have about
    // its widths, so the wrapped about text still fits its box. Wider faces
    // such as DejaVu Sans cut off its last line.
    const QStringList families = QFontDatabase::families();
    // The order is the preference: the first family installed wins.
    for (const QString& family : {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}) {
        if (families.contains(family)) {
            font.setFamily(family);
            font.setPointSizeF(kFontPoints);
            return font;
        }
    }
    // No listed family is installed. The style hint asks Qt's font matching for a sans-serif face
    // should this name not exist either.
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kFontPoints);
    return font;
}

PatcherControls buildPatcherLayout(QWidget& window, double logicalDpi) {
    // Set before any child is made, so that the labels take this font over and applyLook starts
    // from it.
    window.setFont(patcherFont());
    // The size is fixed because nothing here uses a Qt layout: the controls would stay in place if
    // the window grew.
    window.setFixedSize(twipsToPixels(QRect(QPoint(0, 0), kClientTwips), logicalDpi).size());

    // The frames must exist before the labels, which look their container up by name.
    for (const FrameSpec& entry : kFrames) {
        auto* frame = new QGroupBox(QString::fromLatin1(entry.caption), &window);
        frame->setObjectName(QString::fromLatin1(entry.name));
        frame->setGeometry(twipsToPixels(entry.twips, logicalDpi));
        frame->setEnabled(entry.enabled);
    }
    // The about panel has no room for the whole notice; it shows when the
    // pointer rests on the panel.
    window.findChild<QGroupBox*>(QStringLiteral("Frame1"))
        ->setToolTip(QString::fromUtf8(plumbing::copyrightLine()) +
                     QStringLiteral("\nFree software under the MIT licence; there is NO WARRANTY."));

    for (const LabelSpec& entry : kLabels) {
        // A container name missing from kFrames would give null here, and the label would become a
        // separate top-level widget that nobody shows or frees.
        auto* container = window.findChild<QGroupBox*>(QString::fromLatin1(entry.container));
        auto* text = new QLabel(QString::fromLatin1(entry.text), container);
        text->setObjectName(QString::fromLatin1(entry.name));
        text->setGeometry(twipsToPixels(entry.twips, logicalDpi));
        text->setTextFormat(Qt::PlainText);  // file names and titles are never markup
        text->setEnabled(entry.enabled);
        applyLook(*text, entry.look);
    }

    auto* patchFrame = window.findChild<QGroupBox*>(QStringLiteral("Patch_Frame"));
    auto* line = new QWidget(patchFrame);
    line->setObjectName(QStringLiteral("Line1"));
    // The height is set to one pixel rather than taken from the rectangle, so the line stays thin
    // at a higher dpi, where 15 twips are more than a pixel.
    const QRect lineRect = twipsToPixels(kLine1Twips, logicalDpi);
    line->setGeometry(lineRect.x(), lineRect.y(), lineRect.width(), 1);
    // Qt's Dark role is the bevel shadow colour of push buttons.
    line->setBackgroundRole(QPalette::Dark);
    // A plain QWidget does not paint its own background role without this, and the line would not
    // be seen.
    line->setAutoFillBackground(true);

    // The names do not follow the order on screen: the CNTRL count is Label17, not a neighbour of
    // the DCNTRL count's Label11. A name without a label would leave a null pointer that fails
    // only when the window writes to it.
    PatcherControls controls;
    controls.filePath = label(window, "Label1");
    controls.imageSize = label(window, "Label2");
    controls.headerText = label(window, "Label3");
    controls.title = label(window, "Label4");
    controls.headerEnd = label(window, "Label5");
    controls.intpiaCandidates = label(window, "Label6");
    controls.intpiaPatches = label(window, "Label7");
    controls.intallCandidates = label(window, "Label8");
    controls.intallPatches = label(window, "Label9");
    controls.storeCandidates = label(window, "Label10");
    controls.dcntrlPatches = label(window, "Label11");
    controls.totalPatches = label(window, "Label12");
    controls.cntrlPatches = label(window, "Label17");
    controls.patchedSize = label(window, "Label24");
    controls.patchFrame = patchFrame;

    controls.loadButton = makeButton(window, kLoadButton, logicalDpi);
    controls.saveButton = makeButton(window, kSaveButton, logicalDpi);
    controls.showChangesButton = makeButton(window, kShowChangesButton, logicalDpi);
    // The Tab key goes from Load to Save As and then to Show changes, although that button sits
    // above Save As. The second call must start from the button the first one ended with to keep
    // the chain whole.
    QWidget::setTabOrder(controls.loadButton, controls.saveButton);
    QWidget::setTabOrder(controls.saveButton, controls.showChangesButton);

    // Starts empty and takes its sentence from a load that patched something.
    auto* note = new QLabel(&window);
    note->setObjectName(QStringLiteral("Data_Note"));
    note->setGeometry(twipsToPixels(kDataNoteTwips, logicalDpi));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    controls.dataNote = note;
    return controls;
}

}  // namespace romfix
