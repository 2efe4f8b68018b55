#include "imagesession.h"

#include "imgdata.h"
#include "floatfiles.h"
#include "imgdataderived.h"
#include "itexversion.h"
#include "wordscan.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>

#include <limits>

ImageSession::ImageSession(QObject* parent)
    : QObject(parent)
{
    // Frames stepped through within a second take the memory the one before left; then it goes back.
    spareRelease.setSingleShot(true);
    spareRelease.setInterval(1000);
    connect(&spareRelease, &QTimer::timeout, this, &releaseSpareWords);
}

ImageSession::~ImageSession()
{
    // The place the picture is kept may be gone already: only the rows and the data are let go.
    rows.drop();
    delete frame;
    frame = nullptr;
}

void ImageSession::keepPictureIn(QImage* where)
{
    if (where == place)
        return;
    finishPicture();
    rows.drop();
    place = where;
}

void ImageSession::setScaleHolder(ColorScaleHolder* h)
{
    holder = h ? h : &ownScale;
}

bool ImageSession::load(const QString& path, int picture)
{
    if (closed)
        return false;
    // A float TIFF (as derived pictures are saved) is itself a derived picture, named by its provenance.
    if (isFloatTiffFile(path)) {
        DerivedPicture picture;
        QString why;
        if (readFloatTiff(path, &picture, &why) && showDerived(std::move(picture), path))
            return true;
        reason = why.isEmpty() ? QString("the float TIFF holds no picture") : why;
        qDebug() << "Not opened:" << path << reason;
        emit refused(path, reason);
        return false;
    }
    // The frame on view lends the new one its memory when they are of one size; a refused file leaves it
    // whole.
    LoadResult loaded = loadImgFile(path, picture, frame);
    const QString why = loaded.failure.text;
    ImgData* img = loaded.img.release();
    if (!img) {
        reason = why;
        // A refused file may have left the memory it was read into.
        awaitNextFrame();
        emit refused(path, reason);
        return false;
    }
    reason.clear();
    putOnView(img);
    return true;
}

bool ImageSession::showDerived(DerivedPicture picture, const QString& madeFrom)
{
    if (closed || picture.isEmpty())
        return false;
    auto* img = new ImgDataDerived(std::move(picture), madeFrom);
    if (!img->loaded) {
        delete img;
        return false;
    }
    reason.clear();
    putOnView(img);
    return true;
}

bool ImageSession::derivedOnView() const
{
    return dynamic_cast<const ImgDataDerived*>(frame) != nullptr;
}

QString ImageSession::nameOnView() const
{
    if (const auto* d = dynamic_cast<const ImgDataDerived*>(frame))
        return d->derived().name;
    return frame ? QFileInfo(frame->fileName).fileName() : QString();
}

void ImageSession::putOnView(ImgData* img)
{
    // The rows of the old picture still to render are not needed, and their words may now be the new
    // frame's: the new picture is rendered over it.
    rows.drop();
    if (frame)
        emit frameLeaving();
    delete frame;
    frame = img;
    emit frameArriving(frame);
    renderFrame(true);
    rereadAxes();
    const int count = frame->pictureCount();
    if (count != countOnView) {
        countOnView = count;
        emit pictureCountChanged(count);
    }
    emit frameChanged(frameSize());
    awaitNextFrame();
}

void ImageSession::rereadAxes()
{
    FolderCalibration next;
    QString error;
    if (frame && !FolderCalibration::read(QFileInfo(frame->fileName).absolutePath(), &next, &error))
        next = FolderCalibration();
    const bool same = next.columns == folderAxes.columns && next.rows == folderAxes.rows;
    folderAxes = next;
    axesError = error;
    if (!same)
        emit axesChanged();
}

ImgData::Growth ImageSession::checkGrowth()
{
    if (closed || !frame)
        return ImgData::Growth::Changed;
    const int before = frame->pictureCount();
    const ImgData::Growth growth = frame->checkGrowth();
    if (growth == ImgData::Growth::Grown && frame->pictureCount() > before) {
        countOnView = frame->pictureCount();
        emit pictureCountChanged(countOnView);
    }
    return growth;
}

bool ImageSession::reload()
{
    const QString path = fileOnView();
    return !path.isEmpty() && load(path, pictureOnView());
}

bool ImageSession::showPicture(int n)
{
    if (closed || !frame || n < 0 || n >= frame->pictureCount())
        return false;
    return load(frame->fileName, n);
}

int ImageSession::pictureOnView() const
{
    return frame ? frame->picture() : -1;
}

int ImageSession::pictureCount() const
{
    return frame ? frame->pictureCount() : 0;
}

void ImageSession::render()
{
    if (closed || !frame)
        return;
    renderFrame(false);
}

void ImageSession::renderFrame(bool newFrame)
{
    QImage& picture = kept();
    // A drag renders first the rows on screen; the rest waits until the drag pauses.
    if (newFrame)
        frame->renderImage(&picture, holder, &rows);
    else
        frame->renderPixels(&picture, holder, &rows);
    // The picture may be the one the frame before was rendered into, or a block it freed: the rows left hold
    // no grey level of another frame.
    if (newFrame)
        rows.blankRowsLeft(&picture);
    noteRendering();
    announceScale();
    emit pictureChanged(picture.size());
}

void ImageSession::announceScale()
{
    const ColorScale s = holder->colorScale();
    const bool same = renderedOnce && s.minV == rendered.minV && s.maxV == rendered.maxV
        && s.lowerFrac == rendered.lowerFrac && s.upperFrac == rendered.upperFrac;
    rendered = s;
    renderedOnce = true;
    if (!same)
        emit scaleChanged(s.minV, s.maxV, s.lowerFrac, s.upperFrac);
}

void ImageSession::noteRendering()
{
    info.sourcePath = QFileInfo(frame->fileName).absoluteFilePath();
    info.sourceSize = QFileInfo(frame->fileName).size();
    info.scale = holder->colorScale();
    info.rawWords = false;
    info.picture = frame->picture();
    info.pictures = frame->pictureCount();
    // A computed picture's levels come from its own values: the file it was made from is named with what made it.
    const auto* derived = dynamic_cast<const ImgDataDerived*>(frame);
    info.computed = derived ? derived->derived().name : QString();
    info.computation = derived ? QString::fromUtf8(QJsonDocument(derived->derived().provenance).toJson(QJsonDocument::Compact))
                               : QString();
    info.software = QString("itexviewer ") + ITEX_VERSION;
}

bool ImageSession::rowsPending() const
{
    return rows.pendingIn(kept());
}

bool ImageSession::finishSome(qint64 pixels)
{
    QImage& picture = kept();
    if (!rows.pendingIn(picture)) {
        rows.drop();
        return false;
    }
    const qint64 before = picture.cacheKey();
    rows.renderNext(&picture, pixels);
    emit rowsFinished(before, picture.cacheKey());
    return rows.pendingIn(picture);
}

void ImageSession::finishPicture()
{
    finishSome(std::numeric_limits<qint64>::max());
}

void ImageSession::renderRows(const std::vector<int>& which)
{
    QImage& picture = kept();
    if (!rows.pendingIn(picture))
        return;
    rows.renderRows(&picture, which);
}

const QImage& ImageSession::picture()
{
    finishPicture();
    return kept();
}

void ImageSession::clear()
{
    if (frame)
        emit frameLeaving();
    // The picture stays on view without its data.
    finishPicture();
    delete frame;
    frame = nullptr;
    reason.clear();
    awaitNextFrame();
    emit cleared();
    if (countOnView != 0) {
        countOnView = 0;
        emit pictureCountChanged(0);
    }
}

void ImageSession::close()
{
    if (closed)
        return;
    closed = true;
    rows.drop();
    spareRelease.stop();
}

QSize ImageSession::frameSize() const
{
    return frame ? QSize(frame->width, frame->height) : QSize();
}

QString ImageSession::fileOnView() const
{
    return frame ? frame->fileName : QString();
}

double ImageSession::exposureTime() const
{
    return frame ? frame->exposureTime : 0.0;
}

bool ImageSession::valueAt(double x, double y, double* value) const
{
    // No value belongs to a position outside the picture (also one far outside, beyond the range of int).
    if (!frame || !(x >= 0 && x < frame->width && y >= 0 && y < frame->height))
        return false;
    const double* row = frame->readRow(int(y), frame->rowBuffer);
    *value = row[int(x)];
    return true;
}

void ImageSession::releaseSpares()
{
    releaseSpareWords();
    spareRelease.stop();
}

void ImageSession::awaitNextFrame()
{
    if (!closed && spareWordBytes() > 0)
        spareRelease.start();
    else
        spareRelease.stop();
}
