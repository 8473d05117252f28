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

void DialogPrompts::message(MessageIcon icon, const QString& title, const QString& text,
                            const QString& detail) {
    const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::NoIcon;
    // The detail as a paragraph of the box's one plain-text label: Qt's
    // informative text would take a device name holding markup for rich text.
    const QString shownText = detail.isEmpty() ? text : text + QLatin1String("\r\r") + detail;
    QMessageBox box(shown, title, withNewlines(shownText), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool DialogPrompts::question(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, withNewlines(text), QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString withNewlines(QString text) {
    // The pairs go first: "a\r\nb" becomes "a\nb", where replacing each '\r' first would leave two
    // line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace cartsend
