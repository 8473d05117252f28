#pragma once
// Prompts shown with Qt's own file dialogs and message boxes.

#include "romfix/ui/prompts.h"

class QFileDialog;
class QWidget;

namespace romfix {

class QtPrompts final : public Prompts {
public:
    // Dialogs are centred on the parent; without one, on the screen.
    void setParent(QWidget* parent) { m_parent = parent; }

    std::optional<FileChoice> openFile(const FileDialogState& state) override;
    std::optional<FileChoice> saveFile(const FileDialogState& state, const QString& suggestedPath) override;
    std::optional<qsizetype> chooseItem(const ItemChoiceSpec& choice) override;
    QMessageBox::StandardButton message(const MessageBoxSpec& box) override;

private:
    std::optional<FileChoice> runFileDialog(QFileDialog& dialog, const FileDialogState& state);

    QWidget* m_parent = nullptr;
};

// Sets up a dialog from the shared state; kept apart so it can be checked
// without running the dialog.
void prepareOpenDialog(QFileDialog& dialog, const FileDialogState& state);
void prepareSaveDialog(QFileDialog& dialog, const FileDialogState& state, const QString& suggestedPath = {});

}  // namespace romfix
