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

// A random unscaled view (1:1, as many picture pixels as the area has screen pixels) at any offset, across and
// down independently: whole, on and next to a half, next to a whole one, anywhere between; inside the picture,
// over an edge, or beyond it altogether.
inline QRectF randomUnscaledView(std::mt19937_64& rng, QSize picture, QSize area)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto offset = [&](int pictureSize, int areaSize) {
        const double whole = std::floor((unit(rng) * 1.04 - 0.02) * (pictureSize + areaSize)) - areaSize;
        const double nearHalf = QList<double>{-1e-9, -1.0 / 65536, 0, 1.0 / 65536, 1e-9}[int(unit(rng) * 5) % 5];
        switch (int(unit(rng) * 6)) {
        case 0:
            return whole;
        case 1:
            return whole + 0.5;
        case 2:
            return whole + 0.5 + nearHalf;
        case 3:
            return whole + (unit(rng) < 0.5 ? 1e-9 : -1e-9);
        case 4:
            return unit(rng) < 0.5 ? whole - 0.5 : std::floor(unit(rng) * std::max(1, pictureSize - areaSize)) + 0.25;
        default:
            return whole + unit(rng);
        }
    };
    const double x = offset(picture.width(), area.width());
    const double y = offset(picture.height(), area.height());
    return QRectF(x, y, area.width(), area.height());
}

inline QString viewText(const QRectF& v)
{
    return QString("view %1 %2 %3 %4: ")
        .arg(v.x(), 0, 'g', 17)
        .arg(v.y(), 0, 'g', 17)
        .arg(v.width(), 0, 'g', 17)
        .arg(v.height(), 0, 'g', 17);
}

