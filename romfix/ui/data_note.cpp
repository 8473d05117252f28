#include "romfix/ui/data_note.h"

namespace romfix {

QString dataNoteText(std::int32_t unreached, std::int32_t total) {
    if (unreached <= 0)
        return {};
    const bool one = unreached == 1;
    QString start;
    if (unreached < total)
        start = QStringLiteral("%1 of the %2 patches %3 not on a traced code path")
                    .arg(unreached)
                    .arg(total)
                    .arg(one ? QStringLiteral("is") : QStringLiteral("are"));
    else if (one)
        start = QStringLiteral("The patch is not on a traced code path");
    else
        start = QStringLiteral("None of the %1 patches is on a traced code path").arg(total);
    return start + (one ? QStringLiteral(": it may be data. Show changes... lists it.")
                        : QStringLiteral(": they may be data. Show changes... lists them."));
}

}  // namespace romfix
