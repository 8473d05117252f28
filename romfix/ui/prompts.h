#pragma once
// The window's only way to the user's file dialogs and message boxes. The
// program passes the Qt-backed one; tests pass one that answers from a script.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

namespace romfix {

// One entry of a file dialog's filter list: the name the user reads and the
// patterns it matches, kept apart so that "All Files (*.*)" matches every
// name, also one without a dot.
struct FileFilter {
    QString name;          // "All Files (*.*)"
    QStringList patterns;  // "*"
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What the one file dialog of the window remembers between commands: Load
// and Save As share it, so the path and the filter chosen last carry over.
struct FileDialogState {
    QList<FileFilter> filters;
    QString path;            // the path chosen last; empty before the first choice
    QString selectedFilter;  // the name of the entry the dialog starts with
};

struct FileChoice {
    QString path;            // as the dialog returned it
    QString selectedFilter;  // the name of the entry the user left selected
};

struct MessageBoxSpec {
    QString text;  // line breaks as '\n'
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The answer Enter and Escape give; NoButton leaves it to the toolkit.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// A list to pick one entry from, as for the images of an archive.
struct ItemChoiceSpec {
    QString text;  // above the list; line breaks as '\n'
    QString title;
    QStringList items;  // shown in this order, the first one selected
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // Both return nothing when the user cancels. The save dialog starts
    // with suggestedPath where one is given, else with the state's path.
    virtual std::optional<FileChoice> openFile(const FileDialogState& state) = 0;
    virtual std::optional<FileChoice> saveFile(const FileDialogState& state,
                                               const QString& suggestedPath) = 0;

    // The index of the item picked, or nothing when the user cancels.
    virtual std::optional<qsizetype> chooseItem(const ItemChoiceSpec& choice) = 0;

    // Shows a modal box and returns the button that closed it.
    virtual QMessageBox::StandardButton message(const MessageBoxSpec& box) = 0;
};

}  // namespace romfix
