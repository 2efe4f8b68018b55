#pragma once

#include "dispa.h"
#include "seriesstats.h"

#include <QPointer>
#include <QTimer>

class ImageSession;

// The series of a file at a glance, between the picture and the row below it: every picture's mean value
// (blue) and its count of pixels at 65535 (red), each curve on its own scale, with the picture on view
// marked. It follows the session's frames, is shown only for files of more than one picture, fills in
// while the pictures are measured in the background, and a click on it chooses the picture under the click.
class SeriesStrip : public DispA
{
    Q_OBJECT

public:
    explicit SeriesStrip(QWidget* parent = nullptr);

    // The session whose files the strip shows, or null.
    void attach(ImageSession* session);
    SeriesStats& stats() { return series; }
    const SeriesStats& stats() const { return series; }

    void setPictureOnView(int n);
    int pictureOnView() const { return onView; }
    // The picture drawn at the widget's pixel column px (the nearest one beside the plot), or -1 without pictures.
    int pictureAt(int px) const;
    // The pixel columns picture n is drawn across: first .. last.
    void columnsOf(int n, int* first, int* last) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user clicked on picture n.
    void pictureChosen(int n);

private slots:
    void draw(QPainter* p);
    void pressed();

private:
    void followFrame();
    QRect plotArea() const;

    SeriesStats series;
    // Values arriving while the pictures are measured repaint the strip a few times a second, not at each one.
    QTimer repaintLater;
    QPointer<ImageSession> session;
    int onView = -1;
};
