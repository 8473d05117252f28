#pragma once
// The read-only field with the path of the file to send. Unlike a plain
// QLineEdit it does not select its whole text when tabbed into.

#include <QLineEdit>

namespace cartsend {

class PathField : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace cartsend
