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

// Qt takes the patterns from the parentheses at the end and, with the
// details hidden, shows what stands before them: "All Files (*.*) (*)" is
// listed as "All Files (*.*)" and matches every name.
QString qtFilter(const FileFilter& filter) {
    return filter.name + QStringLiteral(" (") + filter.patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void prepareCommon(QFileDialog& dialog, const FileDialogState& state) {
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters;
    for (const FileFilter& filter : state.filters)
        filters << qtFilter(filter);
    dialog.setNameFilters(filters);
    for (const FileFilter& filter : state.filters)
        if (filter.name == state.selectedFilter)
            dialog.selectNameFilter(qtFilter(filter));
    if (!state.path.isEmpty())
        dialog.selectFile(state.path);
}

// The name of the entry the dialog was left with.
QString selectedName(const QFileDialog& dialog, const FileDialogState& state) {
    const QString selected = dialog.selectedNameFilter();
    for (const FileFilter& filter : state.filters)
        if (qtFilter(filter) == selected)
            return filter.name;
    return selected;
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

std::optional<FileChoice> QtPrompts::runFileDialog(QFileDialog& dialog, const FileDialogState& state) {
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return FileChoice{files.first(), selectedName(dialog, state)};
}

std::optional<FileChoice> QtPrompts::openFile(const FileDialogState& state) {
    QFileDialog dialog(m_parent);
    prepareOpenDialog(dialog, state);
    return runFileDialog(dialog, state);
}

std::optional<FileChoice> QtPrompts::saveFile(const FileDialogState& state, const QString& suggestedPath) {
    QFileDialog dialog(m_parent);
    prepareSaveDialog(dialog, state, suggestedPath);
    return runFileDialog(dialog, state);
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
