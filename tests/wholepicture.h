#pragma once

#include "colorscale.h"
#include "imgdata.h"

#include <QImage>
#include <QString>

#include <memory>

// The picture of a file rendered whole, every row at once, through the data's range: what a session's picture
// of the file must be once its rows left are rendered.
inline QImage wholePicture(const QString& path)
{
    std::unique_ptr<ImgData> img(loadImgData(path));
    QImage out;
    if (!img)
        return out;
    double lo = 0, hi = 0;
    img->getRange(&lo, &hi);
    ColorScale scale;
    scale.minV = lo;
    scale.maxV = hi;
    img->renderPixels(&out, scale);
    return out;
}
