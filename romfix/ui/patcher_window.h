#pragma once
// The patcher's main window: Load reads, checks and patches an image and
// shows what was found; Save As writes the patched image.

#include "romfix/image/cartridge_image.h"
#include "romfix/patch/patch_engine.h"
#include "romfix/ui/patcher_layout.h"
#include "romfix/ui/prompts.h"

#include <QWidget>

namespace romfix {

class PatcherWindow : public QWidget {
    Q_OBJECT

public:
    // The prompts must outlive the window.
    explicit PatcherWindow(Prompts& prompts, QWidget* parent = nullptr);

    // Both commands end silently at a cancelled dialog, keeping what they
    // had done by then.
    void load();
    void save();

private:
    void clearForLoad();
    void showWarning(const QString& text, const QString& title);
    void showCounters(const PatchCounters& counters, std::int32_t totalPatches);
    void rememberChoice(const FileChoice& choice);

    Prompts& m_prompts;
    PatcherControls m_controls;
    const PatternTable m_patterns = buildPatternTable();
    FileDialogState m_commonDialog1;  // shared by both commands, never cleared
    Image m_image;
};

}  // namespace romfix
