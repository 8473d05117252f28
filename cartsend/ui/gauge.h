#pragma once
// The progress bar: a navy bar on the button face, no border, the value as
// "42%" centred over it, white where the bar lies under the text.

#include <QProgressBar>

namespace cartsend {

class Gauge : public QProgressBar {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace cartsend
