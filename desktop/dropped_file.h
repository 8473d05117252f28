#pragma once
// A file dropped on a window from a file manager.

#include <QMimeData>
#include <QString>

#include <optional>

namespace desktop {

// The one local file a drag carries; nothing when it carries several, a
// folder or something that is not a local file.
std::optional<QString> droppedFile(const QMimeData* data);

}  // namespace desktop
