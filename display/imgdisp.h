#pragma once

#include "colormap.h"
#include "dispawlayout.h"
#include "imagesession.h"
#include "measuremarks.h"
#include "peakpyramid.h"

#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QLineF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QTimer>

#include <functional>

// Zoomable, pannable view of a picture: the view rectangle (in picture pixels,
// y downward) fills the whole drawing area. Presses with a modifier draw measuring
// marks: Ctrl+click pins a cross, Ctrl+drag draws a segment, Shift+drag a rectangle, Alt+drag a band;
// Escape removes them.
class ImgDisp : public DispAWLayout
{
    Q_OBJECT

public:
    explicit ImgDisp(QWidget* parent = nullptr);
    ~ImgDisp() override;

    // For tests on a slow machine: how long renders and drawings must pause before the rows left for later
    // are rendered (100 ms); set only while no display waits for it.
    static void setRowsLeftPauseForTesting(int ms);

    // Drawn over the picture with the same view, when not null: the marks of saturated pixels,
    // a one-bit picture (Format_MonoLSB) of the picture's size whose colour 1 is the mark colour.
    void setOverlay(const QImage& marks);
    const QImage& overlayImage() const { return overlay; }

    // The colours the picture's grey levels are drawn in (grey by default); a change repaints, it renders nothing.
    // The measuring marks and the saturated pixels' marks take colours that stand out on the map.
    void setColorMap(const ColorMap& map);
    const ColorMap& colorMap() const { return colourMap; }
    // With peaks shown, a screen pixel that covers several picture pixels shows the one of the highest value
    // (PeakPyramid); where it covers at most one, the drawing is the plain one. Off by default.
    void setPeaks(bool on);
    bool showsPeaks() const { return peaks; }
    // The pyramid of the picture as it is now (every row rendered), built for it if not yet.
    const PeakPyramid& peakPyramid();

    MouseC* mouseC;
    ChCoord* chCoord;
    bool viewInitialised = false;
    QRectF viewRect = QRectF(0, 0, 0, 0);
    // The grey picture. With a session attached, the session keeps its picture here and may leave rows of it
    // for later: each drawing renders the rows it reads first (or takes them from the words), and the rest
    // follow when nothing has been rendered for a moment, or at once through picture() or finishPicture().
    // Whoever reads the bytes of image from outside asks picture(). A picture put here from outside is shown
    // as it is.
    QImage image;
    // The picture with every row rendered.
    const QImage& picture();
    // The session whose picture this display shows (kept in image), or null; the display follows its new
    // pictures and finishes the rows it left on its behalf.
    void attach(ImageSession* session);
    ImageSession* imageSession() const { return session; }

    // The measuring marks (the rectangle clipped to the picture it was drawn on), changed only by the
    // gestures and clearMarks(), each change announced by marksChanged().
    const MeasureMarks& marks() const { return currentMarks; }

    // With proportions kept, the view rectangle grows on one axis, centred, to the drawing area's
    // proportions, so every picture pixel is drawn square; zoom and pan keep that shape.
    void setKeepAspect(bool on);
    bool keepsAspect() const { return keepAspect; }
    // The picture pixel drawn under the mouse cursor, when the cursor is over the drawing area and the picture.
    bool pixelUnderCursor(int* ix, int* iy) const;
    // The picture pixel drawn at the drawing area's pixel (px, py), whose place holds that pixel's centre (shown
    // true); where no picture pixel is drawn there, a column and row outside the picture (shown false).
    QPoint pixelShownAt(int px, int py, bool* shown) const;
    // Writes the part of the picture in view to fname in the format its suffix names, as a whole file
    // or not at all; false with *reason (and a debug line) when nothing was written. The file the
    // picture was rendered from is never written over.
    bool writeView(const QString& fname, QString* reason);

    // Keyboard zoom and pan: by f about the view's centre, by the given parts of the view, one picture
    // pixel per screen pixel about the centre.
    void zoomAboutCentre(double f);
    void panByViews(double across, double down, double parts);
    void showUnscaled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void newPos(int ix, int iy);
    void newS(QRectF s);
    void selectedAPoint(double x, double y, MouseC::MStat s);
    void crossPinnedAt(int ix, int iy);
    void segmentChanged(QLineF s);
    void rectangleChanged(QRect r);
    void marksCleared();
    // After every change of the marks, following the signal of the mark that changed: the marks now and
    // which of them changed.
    void marksChanged(const MeasureMarks& marks, MeasureMarks::Parts changed);

public slots:
    void newImage();
    void resetScale();
    void saveImage(QString fname);
    void clearMarks();
    // Renders the rows a render left for later.
    void finishPicture();

private slots:
    void draw(QPainter* p);
    void drawMarks(QPainter* p);
    void onWheelMoved();
    void onMouseMoved();
    void onMousePressed();
    void onMouseReleased();

private:
    void setDataRangeFromView();
    // Repaints the display and its drawing area.
    void repaintView();
    void drawPicture(QPainter* p, const QSizeF& area) const;
    // The drawing through a painter that scales otherwise than the screen: sampled for its device pixels of device
    // where devicePixels, else by Qt through the painter.
    void drawThroughScale(QPainter* p, bool devicePixels, const QRect& device);
    // Where Qt draws the picture: the overlay drawn by Qt's scaling like the picture, clipped to the screen pixels
    // near its set pixels.
    void drawOverlay(QPainter* p, const QSizeF& area) const;
    bool pressedPlainWith(Qt::MouseButton button) const;
    QPoint pixelAt(int px, int py) const;
    QPoint clampedToPicture(QPoint pixel) const;
    void continueGesture();
    // Takes next as the marks and announces what changed.
    void changeMarks(const MeasureMarks& next);

    enum class Gesture { None, CtrlPress, Segment, Rectangle, Band };
    Gesture gesture = Gesture::None;
    QPoint gestureStart;
    MeasureMarks currentMarks;
    QImage overlay;
    ColorMap colourMap;
    QList<QRgb> colours = ColorMap().levelColours();
    // The cross's, the segment's, the rectangle's, the saturated pixels' and the band's colours on the map.
    QList<QRgb> markColours;
    qint64 coloursKey = 0;
    qint64 drawnColoursKey = 0;
    bool peaks = false;
    bool drawnPeaks = false;
    PeakPyramid pyramid;

    // The drawing area as the last draw left it (white background, picture and overlay), with what it was drawn from;
    // a repaint with the same picture, overlay, view and area size shows it again instead of scaling anew.
    QImage drawn;
    // Renders the rows left for later once renders and drawings have paused, a few at a time, so that
    // input between the pieces is not kept waiting.
    QTimer finishLater;
    void finishSome();
    // Whether the session left rows of image for later.
    bool rowsPending() const;
    QPointer<ImageSession> session;
    qint64 drawnKey = 0;
    qint64 drawnOverlayKey = 0;
    QRectF drawnView;
    QSize drawnSize;
    qreal drawnRatio = 0;
    // Sets the view from a rectangle asked for, grown to the area's proportions when they are kept.
    void setView(const QRectF& asked);
    // A view the display chose (keys), with the rectangle asked for that it is the grown form of: set, announced
    // and shown.
    void setViewByDisplay(const QRectF& view, const QRectF& asked);
    // A shortcut of the window that changes the view, then reports the pixel under the cursor.
    void addViewKey(const QList<QKeySequence>& keys, const std::function<void()>& action);
    void reportCursor();
    // The size of the picture newImage() saw last.
    QSize viewedSize;
    QRectF grownToArea(const QRectF& r) const;

    bool keepAspect = false;
    // The rectangle the kept view is grown from; zoom and pan move it with the view.
    QRectF askedView;
    // The view as this display set it last; a different viewRect was set from outside.
    QRectF keptView;
};
