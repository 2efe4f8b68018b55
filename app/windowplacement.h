#pragma once

#include <QHash>
#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>

class QWidget;

// The frame rectangle moved, and shrunk where it must be, to lie inside area; never smaller than
// minimum, which wins over the area when they do not agree.
QRect fitInside(const QRect& frame, const QRect& area, const QSize& minimum);

// The window's frame margins: its own once it is on screen, else those of another window of the
// program on screen, else a guess that is not smaller than a usual window manager's.
QMargins frameMarginsFor(const QWidget* window);

// The frame rectangle the window would have with its frame's top-left corner at topLeft.
QRect frameAt(const QWidget* window, const QPoint& topLeft);
// The window's frame rectangle where it is, with the frame as frameMarginsFor() gives it.
QRect frameOf(const QWidget* window);

// Places each window it watches the first time that window is shown: where its rule asks, inside
// the available area of the screen there.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    using Rule = std::function<QPoint()>;

    // rule gives the wanted top-left corner of the window's frame, asked just before it shows.
    void watch(QWidget* window, Rule rule);
    // Moves and resizes the window so that its frame starts at topLeft and lies inside the available
    // area of the screen there.
    static void place(QWidget* window, const QPoint& topLeft);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QObject*, Rule> rules;
};
