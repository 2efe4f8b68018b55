/*
 * Copies what each mouse event carries into plain fields that stay readable once the event is
 * gone. Moves, presses and releases go through advanceTo and so share one current and previous
 * position, while a double click writes only its own fields. pressStat combines the stored button
 * and modifiers of the latest press, so its answer still holds after the release.
 */
#include "mousec.h"

#include <QMouseEvent>

#include <climits>
#include <cmath>

namespace {

// qRound of an event coordinate, kept inside the int range for positions far off screen.
int rounded(double v)
{
    // The negated test also catches NaN, which fails both comparisons and ends as 0.
    if (!(v > INT_MIN && v < INT_MAX))
        return v > 0 ? INT_MAX : (v < 0 ? INT_MIN : 0);
    return qRound(v);
}

} // namespace

MouseC::MouseC()
{
    static const int registered = qRegisterMetaType<MouseC::MStat>("MouseC::MStat");
    Q_UNUSED(registered);
}

void MouseC::advanceTo(QMouseEvent* e)
{
    // Saved first, since the next lines overwrite x and y.
    prevX = x;
    prevY = y;
    x = rounded(e->position().x());
    y = rounded(e->position().y());
}

void MouseC::recordMove(QMouseEvent* e)
{
    advanceTo(e);
    moveButton = e->button();
    moveModifiers = e->modifiers();
}

void MouseC::recordPress(QMouseEvent* e)
{
    advanceTo(e);
    pressX = x;
    pressY = y;
    pressed = true;
    pressButton = e->button();
    pressModifiers = e->modifiers();
}

void MouseC::recordRelease(QMouseEvent* e)
{
    advanceTo(e);
    releaseX = x;
    releaseY = y;
    pressed = false;
    releaseButton = e->button();
    releaseModifiers = e->modifiers();
}

void MouseC::recordDoubleClick(QMouseEvent* e)
{
    dblClickX = rounded(e->position().x());
    dblClickY = rounded(e->position().y());
    dblClickButton = e->button();
    dblClickModifiers = e->modifiers();
}

MouseC::MStat MouseC::pressStat() const
{
    int base = 0;
    if (pressButton == Qt::LeftButton)
        base = 0;
    else if (pressButton == Qt::RightButton)
        base = 8;
    else
        return OtherButton;
    const bool shift = pressModifiers.testFlag(Qt::ShiftModifier);
    const bool ctrl = pressModifiers.testFlag(Qt::ControlModifier);
    const bool alt = pressModifiers.testFlag(Qt::AltModifier);
    int offset = 0;
    // Larger combinations are tested first: with Shift and Ctrl held, the single-key tests would
    // match too.
    if (shift && ctrl && alt)
        offset = 7;
    else if (ctrl && alt)
        offset = 6;
    else if (shift && alt)
        offset = 5;
    else if (shift && ctrl)
        offset = 4;
    else if (alt)
        offset = 3;
    else if (ctrl)
        offset = 2;
    else if (shift)
        offset = 1;
    // Relies on MStat's order: Ctrl+Shift with the right button gives 8 + 4 = 12, ShiftCtrlRight.
    return MStat(base + offset);
}
