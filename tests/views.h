#pragma once

// Random views of a picture for the tests that compare the display's drawing with Qt's.

#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <random>

// A random view of a picture for an area: zooms from 1/64 × to 100,000 ×, across and down alike or not,
// anywhere from well beyond the left or top edge to well beyond the right or bottom one, at any offset;
// some at whole-pixel offsets and scales (the whole picture, 1:1, 4×, 20×), some on pixel borders.
inline QRectF randomView(std::mt19937_64& rng, QSize picture, QSize area)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> logZoom(std::log(1.0 / 64), std::log(100000.0));
    const int kind = int(unit(rng) * 10);
    if (kind == 0)
        return QRectF(0, 0, picture.width(), picture.height());
    if (kind == 1) {
        const double zoom = QList<double>{1, 4, 20}[int(unit(rng) * 3) % 3];
        const QSizeF size(area.width() / zoom, area.height() / zoom);
        return QRectF(QPointF(std::floor(unit(rng) * picture.width()) - std::floor(size.width() / 2),
                              std::floor(unit(rng) * picture.height()) - std::floor(size.height() / 2)),
                      size);
    }
    const double zx = std::exp(logZoom(rng));
    const double zy = kind % 2 == 0 && kind != 4 ? zx : std::exp(logZoom(rng));
    const QSizeF size(area.width() / zx, area.height() / zy);
    QPointF topLeft((unit(rng) * 1.1 - 0.05) * (picture.width() + size.width()) - size.width(),
                    (unit(rng) * 1.1 - 0.05) * (picture.height() + size.height()) - size.height());
    if (kind == 3) // on a pixel border
        topLeft.setX(std::floor(topLeft.x()) + 1 - size.width() / 2);
    if (kind == 4) // beginning at one
        topLeft = QPointF(std::round(topLeft.x()), std::round(topLeft.y()));
    if (kind == 5) // inside the picture
        topLeft = QPointF(unit(rng) * std::max(0.0, picture.width() - size.width()),
                          unit(rng) * std::max(0.0, picture.height() - size.height()));
    return QRectF(topLeft, size);
}

inline QString viewText(const QRectF& v)
{
    return QString("view %1 %2 %3 %4: ")
        .arg(v.x(), 0, 'g', 17)
        .arg(v.y(), 0, 'g', 17)
        .arg(v.width(), 0, 'g', 17)
        .arg(v.height(), 0, 'g', 17);
}

