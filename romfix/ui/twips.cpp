/*
 * Converts twips to whole pixels, rounding to the nearest.
 */
#include "romfix/ui/twips.h"

#include <cmath>

namespace romfix {

int twipsToPixels(int twips, double logicalDpi) {
    return static_cast<int>(std::lround(twips * logicalDpi / kTwipsPerInch));
}

// At 96 dpi, x 7 and width 16 give edges 0 and 2, so width 2, though 16 twips alone round to 1.
QRect twipsToPixels(const QRect& twips, double logicalDpi) {
    const int left = twipsToPixels(twips.x(), logicalDpi);
    const int top = twipsToPixels(twips.y(), logicalDpi);
    const int right = twipsToPixels(twips.x() + twips.width(), logicalDpi);
    const int bottom = twipsToPixels(twips.y() + twips.height(), logicalDpi);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace romfix
