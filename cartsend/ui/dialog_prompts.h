#pragma once
// Prompts on QFileDialog and QMessageBox.

#include "cartsend/ui/prompts.h"

namespace cartsend {

class DialogPrompts : public Prompts {
public:
    std::optional<QString> openFile(const QString& filter, const QString& offered) override;
    using Prompts::message;
    void message(MessageIcon icon, const QString& title, const QString& text, const QString& detail) override;
    bool question(const QString& title, const QString& text) override;
};

// The loader's texts break lines with '\r' (also "\r\n"); Qt's labels break
// them at '\n'.
QString withNewlines(QString text);

}  // namespace cartsend
