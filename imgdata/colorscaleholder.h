#pragma once

#include "colorscale.h"

// Whoever keeps the colour scale a picture is rendered through and decides whether its
// full-scale ends follow the data (the colour bar, with its "Fix" box). Rendering asks
// through this, so the data code needs no widget.
class ColorScaleHolder
{
public:
    virtual ~ColorScaleHolder() = default;

    virtual ColorScale colorScale() const = 0;
    // True while the ends stay as they are when new data are rendered.
    virtual bool endsFixed() const = 0;
    virtual void setEnds(double minV, double maxV) = 0;
};
