#pragma once

#include "axiscalibration.h"
#include "colorscaleholder.h"
#include "deferredrender.h"
#include "derivedpicture.h"
#include "exportinfo.h"
#include "imgdata.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <vector>


// The frame on view as one document: the loaded data, the grey picture rendered from it through a colour
// scale, the rows of that picture left for later, how it was made (for the views saved), and the memory a
// frame hands on to the next frame of its size. The windows are handed the session and follow its signals;
// nothing but the session writes the grey picture, and every reader gets it finished.
//
// Its invariants: a refused choice changes nothing (frame, picture, scale, rows left); the rows left are
// dropped before the words they are read from go; whoever follows the frame lets go of the old one
// (frameLeaving) before it is deleted and is handed the new one (frameChanged) once its picture is rendered;
// Clear finishes the picture before it frees the data; a new frame's picture never shows an earlier frame's
// grey levels, not even in the rows left for later.
class ImageSession : public QObject
{
    Q_OBJECT

public:
    explicit ImageSession(QObject* parent = nullptr);
    ~ImageSession() override;

    // Where the grey picture is kept: the image display's picture, or (null) the session's own. The rows left
    // belong to the picture kept there; a picture put there by anyone else is taken as it is.
    void keepPictureIn(QImage* place);
    // Who keeps the colour scale the pictures are rendered through and its "Fix" (the colour bar); null for
    // the session's own scale, whose ends follow the data.
    void setScaleHolder(ColorScaleHolder* holder);
    ColorScaleHolder* scaleHolder() const { return holder; }

    // Loads picture number picture (0 the first, ImgData::lastPicture the last) of the file at path. On
    // success it is the frame on view, rendered (the scale's ends following the data unless they are fixed),
    // and true; on refusal false with refusalReason(), and nothing else changes.
    bool load(const QString& path, int picture = 0);
    // Looks at the file on view again: when it grew by whole pictures, its count is taken on without
    // reading the earlier pictures again (pictureCountChanged when it has more); Changed when it is to
    // be read again, Same when nothing is to be done.
    ImgData::Growth checkGrowth();
    // Puts a picture computed from frames on view as the frame on view, as a load does (the old frame leaves,
    // the new one is rendered, the scale's ends following its values unless fixed). madeFrom is the file it
    // was made from, from which the steps to the next frame go; false, and nothing changed, for an empty
    // picture or a closed session.
    bool showDerived(DerivedPicture picture, const QString& madeFrom);
    // The frame on view is a computed picture.
    bool derivedOnView() const;
    // What the windows' titles name: the file on view's name, or the computed picture's name.
    QString nameOnView() const;
    // Loads the picture on view again; false when there is none or it is refused.
    bool reload();
    // Shows picture n of the file on view, loaded as a file is (its frame's block reused); false, nothing
    // changed, when there is no file on view or n is not one of its pictures.
    bool showPicture(int n);
    // The number of the picture on view (0 the first), or -1 with none.
    int pictureOnView() const;
    // How many pictures the file on view holds; 0 with none.
    int pictureCount() const;
    // Renders the frame on view again through the scale as it is (after a change of the scale). The rows off
    // screen are left for later.
    void render();
    // Renders every row left for later.
    void finishPicture();
    // Renders about pixels of the rows left, from the top; true while rows are left.
    bool finishSome(qint64 pixels);
    // Renders those of rows (picture rows, any order) that are left, before something reads them.
    void renderRows(const std::vector<int>& rows);
    // Drops the frame on view; its picture stays, finished, without its data.
    void clear();
    // From now on nothing is loaded or rendered, and the rows left are dropped: the program is closing.
    void close();
    bool isClosed() const { return closed; }

    // The grey picture with every row rendered.
    const QImage& picture();
    // Whether rows of the picture kept are left for later, and what they are rendered from then.
    bool rowsPending() const;
    int rowsLeft() const { return rowsPending() ? rows.rowsLeft() : 0; }
    const quint16* rowsLeftWords() const { return rowsPending() ? rows.sourceWords() : nullptr; }
    const uchar* rowsLeftLevels() const { return rowsPending() ? rows.levels() : nullptr; }

    // The data of the frame on view, or null.
    ImgData* data() const { return frame; }
    QSize frameSize() const;
    // The path of the frame on view, or an empty string.
    QString fileOnView() const;
    double exposureTime() const;
    // The value at pixel (x, y) of the frame on view; false outside it (or with none).
    bool valueAt(double x, double y, double* value) const;
    // Why the latest load was refused; empty after a success.
    QString refusalReason() const { return reason; }
    // The scale the picture on view was rendered through.
    ColorScale renderedScale() const { return rendered; }
    // How the picture on view was made; the view saved is added by whoever saves it.
    const ExportInfo& exportInfo() const { return info; }

    // The calibrated axes of the folder of the frame on view, read at each load (none set without a frame).
    const FolderCalibration& axes() const { return folderAxes; }
    // Why the folder's calibration file is not used; empty when it is, or there is none.
    QString axesRefusal() const { return axesError; }
    // Reads the calibration of the frame's folder again (it was written); axesChanged when it differs.
    void rereadAxes();

    // Memory a frame freed is kept for the next frame of its size until no frame came for this interval.
    void setSpareReleaseInterval(int ms) { spareRelease.setInterval(ms); }
    int spareReleaseInterval() const { return spareRelease.interval(); }
    bool keepsSpares() const { return spareRelease.isActive(); }
    // Gives the memory kept for a next frame back at once (the image window was closed).
    void releaseSpares();

signals:
    // A choice was refused, for this reason; the frame on view stays.
    void refused(QString path, QString reason);
    // The frame on view is about to go (its data is still valid): let go of it. Not sent when none is held.
    void frameLeaving();
    // A new frame's data is held and its picture not yet rendered: whoever decides the scale for new data
    // does it now.
    void frameArriving(ImgData* data);
    // A new picture of this size is in the place the picture is kept (after a load or a render).
    void pictureChanged(QSize size);
    // A new frame of this size is on view, its picture rendered.
    void frameChanged(QSize size);
    // The picture on view was rendered through another scale than the one before.
    void scaleChanged(double minV, double maxV, double lowerFrac, double upperFrac);
    // The file on view holds this many pictures now: it grew while watched, or a file of another count
    // (0: none on view) was loaded (then after its picture is rendered, before frameChanged).
    void pictureCountChanged(int count);
    // The frame on view was dropped; the picture stays.
    void cleared();
    // The calibrated axes of the frame on view are others than before (another folder, or written anew).
    void axesChanged();
    // Rows left for later were rendered into the picture (its cache key changed from before to after)
    // without changing what it shows.
    void rowsFinished(qint64 keyBefore, qint64 keyAfter);

private:
    // The scale kept when no holder is given: its ends follow the data.
    class OwnScale : public ColorScaleHolder
    {
    public:
        ColorScale colorScale() const override { return scale; }
        bool endsFixed() const override { return false; }
        void setEnds(double minV, double maxV) override
        {
            scale.minV = minV;
            scale.maxV = maxV;
        }
        ColorScale scale;
    };

    QImage& kept() { return place ? *place : ownPicture; }
    const QImage& kept() const { return place ? *place : ownPicture; }
    void renderFrame(bool newFrame);
    // The frame img (loaded) replaces the one on view.
    void putOnView(ImgData* img);
    void noteRendering();
    void announceScale();
    // Starts the wait for the next frame while memory is kept for it, or ends it.
    void awaitNextFrame();

    ImgData* frame = nullptr;
    QImage ownPicture;
    QImage* place = nullptr;
    OwnScale ownScale;
    ColorScaleHolder* holder = &ownScale;
    DeferredRender rows;
    ExportInfo info;
    ColorScale rendered;
    bool renderedOnce = false;
    QString reason;
    QTimer spareRelease;
    bool closed = false;
    int countOnView = 0;
    FolderCalibration folderAxes;
    QString axesError;
};
