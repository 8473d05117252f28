#pragma once
// The labels of the patcher window that show what a load found and what the
// patch changed, read as a user sees them.

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace romfix::testing {

// Every label the load command fills, in design order.
inline const QStringList kValueLabels{"Label1",  "Label2",  "Label3",  "Label4", "Label5",
                                      "Label6",  "Label7",  "Label8",  "Label9", "Label10",
                                      "Label11", "Label12", "Label17", "Label24"};

inline QStringList valueLabelTexts(const QWidget& window) {
    QStringList texts;
    for (const QString& name : kValueLabels)
        texts << window.findChild<QLabel*>(name)->text();
    return texts;
}

}  // namespace romfix::testing
