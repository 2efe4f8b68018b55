#pragma once

#include "colormap.h"
#include "colorscaleholder.h"
#include "dispa.h"
#include "drawtext.h"
#include "ui_cbarui.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <memory>

// The vertical grey bar beside a picture: shows the colour scale, lets the user
// drag the ends of its grey window and type the full-scale ends on its control panel.
// Its grey levels are those of ColorScale, the mapping the data code renders with.
class ColorBar : public DispA, public Ui_CBarUI, public ColorScaleHolder
{
    Q_OBJECT

public:
    explicit ColorBar(QWidget* parent = nullptr);
    ~ColorBar() override;

    int valueToIndex(double x) const;
    int fractionToIndex(double f) const;
    QColor rowColor(int row) const;
    void setMinV(double x);
    void setMaxV(double x);
    // Moves both ends of the grey window, repaints and announces the change like a drag.
    void setFractions(double lower, double upper);
    // Moves both ends of the grey window and repaints without announcing it: for a render that follows at once.
    void setWindow(double lower, double upper);

    // The grey window in use: the values at the lower and upper fractions.
    double lowerValue() const { return minV + lowerFrac * (maxV - minV); }
    double upperValue() const { return minV + upperFrac * (maxV - minV); }
    // Shows the grey window in use in its two fields; for whoever moved the fractions without a setter.
    void showWindowValues();
    // The stretch and the out-of-range levels the picture is rendered with: a change renders anew (newBar).
    void setStretch(ColorScale::Stretch stretch, double gamma);
    void setOutOfRange(bool on);
    // The colours the bar draws its levels in (those of the picture); a change repaints the bar.
    void setColorMap(const ColorMap& map);
    const ColorMap& colorMap() const { return colourMap; }
    // The ticks of the bar: round data values inside the grey window, each at the bar's height (in widget
    // pixels from the top, fractional) where the levels between the window's ends, drawn evenly, show it
    // through the inverse of the stretch.
    struct Tick {
        double value;
        double y;
    };
    QList<Tick> ticks() const;
    // The bar's height (fraction of the full scale, 0 at the bottom) of a level place s (0..1) of the window.
    double fractionOfLevelPlace(double s) const { return lowerFrac + s * (upperFrac - lowerFrac); }

    // From now on typed ends are not applied and nothing is announced: the program is closing.
    void stopApplying();

    bool eventFilter(QObject* watched, QEvent* event) override;

    ColorScale colorScale() const override;
    bool endsFixed() const override;
    void setEnds(double min, double max) override;

    DrawText drawText;
    double minV = 0.0;
    double maxV = 1.0;
    double lowerFrac = 0.0;
    double upperFrac = 1.0;
    bool dragging = false;
    double* activeFrac = &lowerFrac;
    ColorScale::Stretch stretch = ColorScale::Linear;
    double gamma = 1.0;
    bool outOfRange = false;

signals:
    void newBar();

private slots:
    void draw1(QPainter* p);
    void onMouseMoved();
    void onMousePressed();
    void onMouseReleased();
    void minVEdited();
    void maxVEdited();

public slots:
    void setFixColorScale(bool f);

private:
    double fractionAt(int y) const;
    // Takes a full-scale end from its field: a number typed there becomes the end, anything else
    // leaves the end as it is and marks the field.
    void applyField(QLineEdit* field, double* end);
    void markField(QLineEdit* field, const QString& reason);
    void unmarkField(QLineEdit* field);
    // The keys of the image window go to the picture again.
    void leaveField();

    bool applying = true;
    ColorMap colourMap;
    QList<QRgb> colours = ColorMap().levelColours();

    // The grey levels as the last paint drew them, one row each, with the level of every row (bottom row
    // first): a paint with the same levels and size draws it in one copy instead of a line per row.
    QImage gradient;
    QByteArray gradientLevels;

    // Never shown: it only carries the control panel until the owner takes it into its layout.
    std::unique_ptr<QFrame> holder;
};
