/*
 * Derives the settings path from the executable's path as text alone.
 */
#include "cartsend/ui/settings_path.h"

namespace cartsend {

QString settingsPathFor(const QString& executablePath)
{
    const qsizetype nameStart = executablePath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = executablePath.lastIndexOf(QLatin1Char('.'));
    // In "/opt/v1.2/tool" the dot (7) precedes nameStart (10), so nothing is cut.
    const qsizetype baseEnd = dot > nameStart ? dot : executablePath.size();
    return executablePath.left(baseEnd) + QLatin1String(".ini");
}

}  // namespace cartsend
