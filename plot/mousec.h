#pragma once

#include <QMetaType>
#include <QObject>

class QMouseEvent;

// The latest mouse and wheel events of one drawing area, in widget pixels.
class MouseC : public QObject
{
    Q_OBJECT

public:
    // Button and modifier combination of a press.
    enum MStat {
        Left,
        ShiftLeft,
        CtrlLeft,
        AltLeft,
        ShiftCtrlLeft,
        ShiftAltLeft,
        CtrlAltLeft,
        ShiftCtrlAltLeft,
        Right,
        ShiftRight,
        CtrlRight,
        AltRight,
        ShiftCtrlRight,
        ShiftAltRight,
        CtrlAltRight,
        ShiftCtrlAltRight,
        OtherButton
    };

    MouseC();

    void recordMove(QMouseEvent* e);
    void recordPress(QMouseEvent* e);
    void recordRelease(QMouseEvent* e);
    void recordDoubleClick(QMouseEvent* e);
    MStat pressStat() const;

    int prevX = 0, prevY = 0;
    int x = 0, y = 0;
    int pressX = 0, pressY = 0;
    int releaseX = 0, releaseY = 0;
    int dblClickX = 0, dblClickY = 0;
    bool pressed = false;
    Qt::MouseButton moveButton = Qt::NoButton;
    Qt::MouseButton pressButton = Qt::NoButton;
    Qt::MouseButton releaseButton = Qt::NoButton;
    Qt::MouseButton dblClickButton = Qt::NoButton;
    Qt::KeyboardModifiers moveModifiers;
    Qt::KeyboardModifiers pressModifiers;
    Qt::KeyboardModifiers releaseModifiers;
    Qt::KeyboardModifiers dblClickModifiers;
    Qt::KeyboardModifiers wheelModifiers;
    double wheelSteps = 0.0;
    double wheelFactor = 0.0;

private:
    // The current position becomes the previous one; the event's position the current.
    void advanceTo(QMouseEvent* e);
};

Q_DECLARE_METATYPE(MouseC::MStat)
