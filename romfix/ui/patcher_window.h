#pragma once
// The patcher's main window: Load reads, checks and patches an image (a file,
// or one image of an archive) and shows what was found; Save As writes the patched image. Once an image is
// patched, its changes are shown from the button above Save As or the
// "Patched ROM" panel's context menu, and a line under the panels tells
// of patches that may have changed data.

#include "romfix/image/cartridge_image.h"
#include "romfix/patch/patch_engine.h"
#include "romfix/ui/patcher_layout.h"
#include "romfix/ui/prompts.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

class QAction;
class QDialog;
class QPlainTextEdit;

namespace romfix {

namespace sources {
struct SourceImage;
}

struct Message;
struct OutcomeRow;

class PatcherWindow : public QWidget {
    Q_OBJECT

public:
    // The prompts must outlive the window.
    explicit PatcherWindow(Prompts& prompts, QWidget* parent = nullptr);

    // Both commands end silently at a cancelled dialog, keeping what they
    // had done by then.
    void load();
    void save();

    // Loads `path` as the Load command loads a file chosen in its dialog,
    // and remembers it in the dialog as such a choice.
    void loadPath(const QString& path);

    // The same with `path` made absolute, once the event loop runs: for a
    // file named on the command line.
    void loadAtStart(const QString& path);

    // Opens, or brings to the front, the read-only window listing the
    // changes of the image patched last.
    void showChanges();

protected:
    // One local file dropped on the window is loaded; several files, or
    // anything else, are not taken.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void loadChosen(const QString& path);
    // The image of an archive to load: the only one, or the one the user
    // picks. Nothing when the command ends here, with its box shown if any.
    std::optional<sources::SourceImage> archiveImage(const QString& path,
                                                     const std::filesystem::path& archive);
    void clearForLoad();
    // The Show changes... button and menu entry, both at once.
    void offerChanges(bool offered);
    void showWarning(const QString& text, const QString& title);
    // A warning box with the message's text and title.
    void showMessage(const Message& message);
    // The box of a refused load as the outcome's row sets it out, with the
    // name the input panel would show and the reason the run knows.
    // archived: the image is an archive's member. Nothing for an outcome
    // without a box.
    void showRefusal(const OutcomeRow& row, const QString& name, const std::string& reason, bool archived);
    void showCounters(const PatchCounters& counters, std::int32_t totalPatches);
    void rememberChoice(const FileChoice& choice);

    Prompts& m_prompts;
    PatcherControls m_controls;
    FileDialogState m_commonDialog1;  // shared by both commands, never cleared
    Image m_image;
    // Where Save As starts and the name its suggestion is made from: the
    // loaded file's folder, and its name or the archive member's.
    std::filesystem::path m_saveFolder;
    std::string m_loadedName;
    QAction* m_showChanges = nullptr;    // in the Patch_Frame context menu
    QString m_changes;                   // the listing of the image patched last
    QDialog* m_changesWindow = nullptr;  // made when first shown
    QPlainTextEdit* m_changesText = nullptr;
};

}  // namespace romfix
