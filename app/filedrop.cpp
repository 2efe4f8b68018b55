#include "filedrop.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

FileDrop::FileDrop(QObject* parent)
    : QObject(parent)
{
    // Installed on the application, it sees a drag before any child widget of a served
    // window can take it.
    QCoreApplication::instance()->installEventFilter(this);
}

void FileDrop::serve(QWidget* window)
{
    window->setAcceptDrops(true);
    windows.append(window);
}

QStringList FileDrop::localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

bool FileDrop::serves(QObject* watched) const
{
    if (!watched->isWidgetType())
        return false;
    QWidget* window = static_cast<QWidget*>(watched)->window();
    for (const QPointer<QWidget>& w : windows)
        if (w == window)
            return true;
    return false;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    if (!serves(watched))
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = localFiles(drop->mimeData());
    // The files are only read: never a move, which would let the source delete them.
    const Qt::DropActions possible = drop->possibleActions();
    const Qt::DropAction action =
        possible & Qt::CopyAction ? Qt::CopyAction : (possible & Qt::LinkAction ? Qt::LinkAction : Qt::IgnoreAction);
    if (files.isEmpty() || action == Qt::IgnoreAction) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(action);
    drop->accept();
    if (type == QEvent::Drop) {
        // Loading waits until the drag source has been told that the drop is done.
        QMetaObject::invokeMethod(this, [this, files] { emit dropped(files); }, Qt::QueuedConnection);
    }
    return true;
}
