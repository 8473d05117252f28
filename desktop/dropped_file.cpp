/*
 * Narrows a drag to one path, checking the count before constFirst(), which needs a non-empty
 * list.
 */
#include "desktop/dropped_file.h"

#include <QFileInfo>
#include <QList>
#include <QUrl>

namespace desktop {

std::optional<QString> droppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return std::nullopt;
    const QString path = urls.constFirst().toLocalFile();
    // isDir() is false for a missing path, so that is still returned.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

}  // namespace desktop
