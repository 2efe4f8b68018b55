#pragma once

#include "ui_dispawlayout.h"

#include <QFrame>

// A frame holding one drawing area that fills it, relaying the area's eight signals.
class DispAWLayout : public QFrame, protected Ui_DispAWLayout
{
    Q_OBJECT

public:
    explicit DispAWLayout(QWidget* parent = nullptr);

signals:
    void drawImage0(QPainter* p);
    void drawImage1(QPainter* p);
    void drawImage2(QPainter* p);
    void mouseMoved0();
    void mousePressed0();
    void mouseReleased0();
    void mouseDoubleClicked0();
    void wheelMoved0();
};
