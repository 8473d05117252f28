#pragma once
// The window's design gives positions in twips (1440 to the inch): 15 to a
// pixel on a 96-dpi screen, fewer on a denser one.

#include <QRect>

namespace romfix {

inline constexpr double kTwipsPerInch = 1440.0;

int twipsToPixels(int twips, double logicalDpi);

// Edges are converted, not sizes, so neighbouring controls that touch in
// twips still touch in pixels.
QRect twipsToPixels(const QRect& twips, double logicalDpi);

}  // namespace romfix
