#pragma once

#include <QString>

namespace cartsend {

// The text of an error as the loader's error box shows it: a full stop is
// added when the last character sorts after '.' ("Timeout" -> "Timeout.",
// "Done." and "Failed!" stay as they are).
QString loaderErrorText(QString text);

}  // namespace cartsend
