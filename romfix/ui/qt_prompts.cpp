/*
 * Shows file dialogs, an item picker and message boxes as modal Qt windows and turns each outcome
 * into a plain value or nothing. A file request builds a fresh dialog on the stack, fills it from
 * the caller's state, then runs it through one shared routine. That state is only read here, so
 * carrying a new path or filter over to the next command is left to the caller.
 */
#include "romfix/ui/qt_prompts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace romfix {

namespace {

// The filters go in first because selectNameFilter picks among those already set.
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

void prepareSaveDialog(QFileDialog& dialog, const FileDialogState& state, const QString& suggestedPath) {
    dialog.setWindowTitle(QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The save command asks its own overwrite question; asking twice would
    // only confuse.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    prepareCommon(dialog, state);
    // Runs after prepareCommon, so the suggestion replaces the remembered path it selected.
    if (!suggestedPath.isEmpty())
        dialog.selectFile(suggestedPath);
}

// An accepted dialog without a usable name counts as cancelled, so a returned choice has a
// non-empty path.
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

std::optional<FileChoice> QtPrompts::saveFile(const FileDialogState& state, const QString& suggestedPath) {
    QFileDialog dialog(m_parent);
    prepareSaveDialog(dialog, state, suggestedPath);
    return runFileDialog(dialog);
}

std::optional<qsizetype> QtPrompts::chooseItem(const ItemChoiceSpec& choice) {
    // The dialog owns the widgets made with new below and deletes them when it leaves scope.
    QDialog dialog(m_parent);
    dialog.setWindowTitle(choice.title);
    auto* text = new QLabel(choice.text, &dialog);
    text->setTextFormat(Qt::PlainText);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("Choice_List"));
    list->addItems(choice.items);
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating an entry, such as by double-click, makes it current and accepts like OK.
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(list);
    layout->addWidget(buttons);

    // With no items there is no current row (-1), so even OK returns nothing.
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0)
        return std::nullopt;
    return list->currentRow();
}

QMessageBox::StandardButton QtPrompts::message(const MessageBoxSpec& box) {
    QMessageBox dialog(box.icon, box.title, box.text, box.buttons, m_parent);
    dialog.setTextFormat(Qt::PlainText);  // a path is shown as it is, never as markup
    // The button must be among box.buttons to take effect. With Yes and No shown and No as
    // default, closing the box also answers No.
    if (box.defaultButton != QMessageBox::NoButton) {
        dialog.setDefaultButton(box.defaultButton);
        dialog.setEscapeButton(box.defaultButton);
    }
    return static_cast<QMessageBox::StandardButton>(dialog.exec());
}

}  // namespace romfix
