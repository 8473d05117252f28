/*
 * Paints the bar itself instead of leaving it to the style, from the range, value and text that
 * QProgressBar keeps.
 */
#include "cartsend/ui/gauge.h"

#include <QPainter>

namespace cartsend {

namespace {
const QColor kBarColour(0, 0, 128);  // navy
}

Gauge::Gauge(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAlignment(Qt::AlignCenter);
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const int span = maximum() - minimum();
    // Rounded down: 42 of 100 on 225 pixels fills 94. An empty range fills nothing, which avoids
    // dividing by zero.
    const int filled = span > 0 ? area.width() * (value() - minimum()) / span : 0;
    const QRect bar(area.left(), area.top(), filled, area.height());
    const QRect rest(area.left() + filled, area.top(), area.width() - filled, area.height());

    painter.fillRect(rest, palette().button());
    painter.fillRect(bar, kBarColour);

    const QString label = text();
    // The same label is drawn twice in the same place, clipped to one part each time, so a digit
    // across the bar's edge changes colour there.
    painter.setClipRect(rest);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter, label);
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, label);
}

}  // namespace cartsend
