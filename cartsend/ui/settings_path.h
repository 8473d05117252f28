#pragma once

#include <QString>

namespace cartsend {

// The settings file lies beside the executable and bears its name, with the
// extension replaced by ".ini"; a name without an extension (the usual case
// on Linux) gets ".ini" appended. A leading dot does not start an extension.
QString settingsPathFor(const QString& executablePath);

}  // namespace cartsend
