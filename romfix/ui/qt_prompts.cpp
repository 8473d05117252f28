#include "romfix/ui/qt_prompts.h"

#include <QFileDialog>
#include <QStringList>

namespace romfix {

namespace {

void prepareCommon(QFileDialog& dialog, const FileDialogState& state) {
    dialog.setNameFilter(state.filters);
    if (!state.selectedFilter.isEmpty())
        dialog.selectNameFilter(state.selectedFilter);
    if (!state.path.isEmpty())
        dialog.selectFile(state.path);
}

}  // namespace

void prepareOpenDialog(QFileDialog& dialog, const FileDialogState& state) {
    dialog.setWindowTitle(QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name, not only existing files: a typed name that is not there
    // comes back as typed, and the load command reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    prepareCommon(dialog, state);
}

void prepareSaveDialog(QFileDialog& dialog, const FileDialogState& state) {
    dialog.setWindowTitle(QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The save command asks its own overwrite question; asking twice would
    // only confuse.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    prepareCommon(dialog, state);
}

std::optional<FileChoice> QtPrompts::runFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return FileChoice{files.first(), dialog.selectedNameFilter()};
}

std::optional<FileChoice> QtPrompts::openFile(const FileDialogState& state) {
    QFileDialog dialog(m_parent);
    prepareOpenDialog(dialog, state);
    return runFileDialog(dialog);
}

std::optional<FileChoice> QtPrompts::saveFile(const FileDialogState& state) {
    QFileDialog dialog(m_parent);
    prepareSaveDialog(dialog, state);
    return runFileDialog(dialog);
}

QMessageBox::StandardButton QtPrompts::message(const MessageBoxSpec& box) {
    QMessageBox dialog(box.icon, box.title, box.text, box.buttons, m_parent);
    dialog.setTextFormat(Qt::PlainText);  // a path is shown as it is, never as markup
    return static_cast<QMessageBox::StandardButton>(dialog.exec());
}

}  // namespace romfix
