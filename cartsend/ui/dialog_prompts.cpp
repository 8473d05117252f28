/*
 * Each prompt runs a modal dialog with its own event loop, and the call returns only when the user
 * has closed it.
 */
#include "cartsend/ui/dialog_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace cartsend {

std::optional<QString> DialogPrompts::openFile(const QString& filter, const QString& offered) {
    // No parent: like the message boxes, the dialog is centred on the screen.
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(filter);
    if (!offered.isEmpty())
        dialog.selectFile(offered);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void DialogPrompts::message(MessageIcon icon, const QString& title, const QString& text) {
    const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::NoIcon;
    QMessageBox box(shown, title, withNewlines(text), QMessageBox::Ok);
    // Left to itself, Qt guesses the format and could take a text with tags in it for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString withNewlines(QString text) {
    // The pairs go first: "a\r\nb" becomes "a\nb", where replacing each '\r' first would leave two
    // line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace cartsend
