#pragma once
// The window's only way to the user's file dialogs and message boxes. The
// program passes the Qt-backed one; tests pass one that answers from a script.

#include <QMessageBox>
#include <QString>

#include <optional>

namespace romfix {

// What the one file dialog of the window remembers between commands: Load
// and Save As share it, so the path and the filter chosen last carry over.
struct FileDialogState {
    QString filters;         // Qt's form: entries separated by ";;"
    QString path;            // the path chosen last; empty before the first choice
    QString selectedFilter;  // the entry the dialog starts with
};

struct FileChoice {
    QString path;            // as the dialog returned it
    QString selectedFilter;  // the entry the user left selected
};

struct MessageBoxSpec {
    QString text;  // line breaks as '\n'
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // Both return nothing when the user cancels.
    virtual std::optional<FileChoice> openFile(const FileDialogState& state) = 0;
    virtual std::optional<FileChoice> saveFile(const FileDialogState& state) = 0;

    // Shows a modal box and returns the button that closed it.
    virtual QMessageBox::StandardButton message(const MessageBoxSpec& box) = 0;
};

}  // namespace romfix
