#include "windowplacement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QRect fitInside(const QRect& frame, const QRect& area, const QSize& minimum)
{
    const QSize size = frame.size().boundedTo(area.size()).expandedTo(minimum);
    const int x = qMax(area.left(), qMin(frame.left(), area.left() + area.width() - size.width()));
    const int y = qMax(area.top(), qMin(frame.top(), area.top() + area.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

namespace {

QMargins marginsOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

} // namespace

QMargins frameMarginsFor(const QWidget* window)
{
    // Until the window system has put a window on screen, its frame is not known.
    if (window->testAttribute(Qt::WA_Mapped))
        return marginsOf(window);
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->testAttribute(Qt::WA_Mapped) && !marginsOf(other).isNull())
            return marginsOf(other);
    // A title bar and thin borders; a frame guessed too large only leaves the window a little smaller.
    return QMargins(6, 32, 6, 6);
}

QRect frameAt(const QWidget* window, const QPoint& topLeft)
{
    const QMargins m = frameMarginsFor(window);
    return QRect(topLeft, window->size().grownBy(m));
}

QRect frameOf(const QWidget* window)
{
    return window->geometry().marginsAdded(frameMarginsFor(window));
}

void WindowPlacement::watch(QWidget* window, Rule rule)
{
    rules.insert(window, std::move(rule));
    window->installEventFilter(this);
}

void WindowPlacement::place(QWidget* window, const QPoint& topLeft)
{
    const QRect wanted = frameAt(window, topLeft);
    QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = QGuiApplication::screenAt(topLeft);
    if (!screen)
        screen = window->screen();
    const QMargins m = frameMarginsFor(window);
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize()).grownBy(m);
    const QRect frame = fitInside(wanted, screen->availableGeometry(), minimum);
    // The window's own area inside the frame, where the frame would leave it. Placed by its own area,
    // the window does not depend on how the window manager reads a frame position; and it is set on
    // the window itself too, since a widget's move to where it already is leaves the position to the
    // window manager.
    const QRect inner = frame.marginsRemoved(m);
    window->setGeometry(inner);
    if (QWindow* handle = window->windowHandle())
        handle->setGeometry(inner);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is put on screen: it appears where it is placed.
    if (event->type() == QEvent::Show) {
        const auto rule = rules.find(watched);
        if (rule != rules.end()) {
            auto* window = static_cast<QWidget*>(watched);
            const Rule wanted = rule.value();
            rules.erase(rule);
            watched->removeEventFilter(this);
            place(window, wanted());
        }
    }
    return QObject::eventFilter(watched, event);
}
