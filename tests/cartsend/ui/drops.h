#pragma once
// Drags sent to a widget as a file manager sends them.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace cartsend::testing {

// Sends a drag onto the middle of `target` and, when `drop`, lets it go
// there; returns what the window answered (IgnoreAction when it did not take
// it). The source offers to copy or to move, as file managers do.
inline Qt::DropAction drag(QWidget& target, const QMimeData& data, bool drop)
{
    const QPoint centre = target.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!drop)
        return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    QDropEvent dropped(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
}

inline std::unique_ptr<QMimeData> urls(const QList<QUrl>& list)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

}  // namespace cartsend::testing
