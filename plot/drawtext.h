/*
 * Declares the text helper that plots call with their own painter; the painter is not kept between
 * calls. What does persist is the list of covered rectangles and the colours of the two-state box,
 * all open to the owner to change.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QStringList>

class QMouseEvent;
#include <QPainter>

// Text drawing for plots: strings fitted into boxes, turned about a point, in
// columns and label/value rows, a two-state box with its caption, and a list of
// rectangles that labels already cover.
class DrawText : public QObject
{
    Q_OBJECT

public:
    explicit DrawText(QObject* parent = nullptr);

    // In both single-string calls, fit 1 scales the text to the rectangle and other values use the
    // font as given.
    QRectF drawRotatedText(QPainter* painter, double angle, QRectF& rect, const QFont& font, int flags, int fit,
                           const QString& text, double largestPointSize, bool fill, const QColor& fillColor);
    QRectF drawTextInRect(QPainter* painter, QRectF& rect, const QFont& font, int flags, int fit, const QString& text,
                          double largestPointSize);
    double fitPointSize(QPainter* painter, QRectF& rect, const QFont& font, int flags, const QString& text);
    // The font and the rectangle are both in and out: the common size stays in the font, and the
    // rectangle advances by (dx, dy) per row.
    void drawTextList(QPainter* painter, QRectF& rect, double dx, double dy, QFont& font, int flags, int fit,
                      const QStringList& texts, double largestPointSize);
    void drawLabelValueList(QPainter* painter, QRectF& rect, double dx, double dy, QFont& font,
                            const QStringList& labels, const QStringList& values, double largestPointSize);
    // Draws nothing; a point size changed for fitting is put back in the font before returning.
    QRectF textBoundingRect(QPainter* painter, QRectF& rect, QFont& font, int flags, int fit, const QString& text);
    void drawCheckItem(QPainter* painter, bool on, const QString& caption, int x, int width, int bottom, int size);
    bool hitCheckBox(QMouseEvent* event, int x, int bottom, int size);
    bool overlapsDrawn(QRectF& rect);
    void addDrawn(const QRectF& rect);
    void normalizeRect(QRectF& rect);

    // Grows with each addDrawn and is not emptied by this class, so an owner starting a fresh
    // picture has to clear it.
    QList<QRectF> drawnRects;
    QColor boxPenColor = QColor(0, 220, 220);
    QColor boxOnColor = QColor(170, 255, 170);
    QColor boxOffColor = QColor(140, 180, 140);
    QColor labelColor = QColor(0, 0, 0);

private:
    QRectF setFittedFont(QPainter* painter, const QFont& font, int flags, const QString& text, double w, double h,
                         double largestPointSize);
};
