/*
 * Gives a read-only line edit the palette's tooltip colours and undoes the select-all that Qt does
 * on keyboard focus.
 */
#include "cartsend/ui/path_field.h"

#include <QFocusEvent>

namespace cartsend {

PathField::PathField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::ToolTipBase));
    // Disabled during a transfer, the text greys out as usual.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Text, colours.color(group, QPalette::ToolTipText));
    setPalette(colours);
}

void PathField::focusInEvent(QFocusEvent* event) {
    // Read before the base handler, which may select everything; an earlier selection is kept.
    const bool hadSelection = hasSelectedText();
    QLineEdit::focusInEvent(event);
    if (!hadSelection)
        deselect();
}

}  // namespace cartsend
