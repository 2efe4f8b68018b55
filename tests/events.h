/*
 * Each helper builds its event on the stack and passes it to QApplication::sendEvent, so the
 * widget's handlers have run by the time the call returns and no event loop is needed. The press,
 * move and release helpers go through sendMouse, while wheelAt builds its own event. No button
 * state is kept between calls, so a drag has to name the held button in moveTo's buttons.
 */
#pragma once

// Real mouse and wheel events with fractional positions, delivered to a widget.

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons buttons = Qt::NoButton)
{
    // Qt counts the pressed button among the held ones during a press, but no longer on its
    // release.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        buttons |= button;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

inline void moveTo(QWidget* w, QPointF pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   Qt::MouseButtons buttons = Qt::NoButton)
{
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, modifiers, buttons);
}

inline void pressAt(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, pos, button, modifiers);
}

inline void releaseAt(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonRelease, pos, button, modifiers);
}

inline void wheelAt(QWidget* w, QPointF pos, int deltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    int deltaX = 0)
{
    // The angle is in eighths of a degree, so 120 is one notch of a common wheel; the pixel delta
    // stays null.
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(deltaX, deltaY), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}
