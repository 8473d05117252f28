#pragma once
// The names the loader's settings file uses, written and read by the window
// and read by cartsend-cli.

#include <QStringView>

namespace cartsend {

inline constexpr QStringView kUserSection = u"User";
inline constexpr QStringView kFilePathKey = u"FilePath";  // the file last chosen
inline constexpr QStringView kComPortKey = u"ComPort";    // the device last used

}  // namespace cartsend
