#pragma once

#include "datawindow.h"
#include "figuredialog.h"
#include "filedrop.h"
#include "filewatch.h"
#include "imagesession.h"
#include "imgdispwpv.h"
#include "measurepanel.h"
#include "overlaynote.h"
#include "processwindow.h"
#include "selectafile.h"
#include "ui_selectaimgfile.h"
#include "windowplacement.h"

#include <QFileDialog>
#include <QPointer>

class AxesDialog;
class ImgData;

// The file selector of the program: hands the chosen files to the image session, which holds the frame on
// view, and shows what the session did in its windows (the image window, the data window).
class SelectAImgFile : public SelectAFile, private Ui_SelectAImgFile
{
    Q_OBJECT

public:
    explicit SelectAImgFile(QWidget* parent = nullptr);
    ~SelectAImgFile() override;

    void loadImg(QString fname);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Every way in ends in a choice, as if the file had been accepted in the dialog.
    void chooseFiles(const QStringList& paths);
    // The path of the image held, or an empty string.
    QString fileOnView() const override;
    // Shows the next (direction > 0) or previous picture of the file on view, and past its first or last
    // one chooses the next or previous frame file of its folder (its first picture forwards, its last one
    // backwards). With wholeFile the file is left at once, for the first picture of the one chosen.
    void stepFile(int direction, bool wholeFile = false);
    // A step asked for while another is still to run replaces it, so that a held key never
    // leaves steps queued behind it.
    void requestStep(int direction, bool wholeFile = false);
    // Chooses the file on view again, for the picture on view.
    void reloadFile();
    // Opens "Axes…" for the folder of the frame on view.
    void editAxes();
    // Opens the dialog that saves the computed picture on view (Ctrl+Shift+S, "Save picture…"); nothing
    // without one.
    void savePicture();
    // "Export figure…" (Ctrl+E): the figure dialog, then the file's; nothing without a picture on view.
    void exportFigure();
    // Ctrl+Shift+C: the figure of the view, as the figure dialog is set, on the clipboard as an image.
    void copyFigure();
    // The figure of the view on screen: the part of the picture in view, its map, stretch and grey window, the
    // folder's axes, the title and provenance of the frame on view. Its picture is null without one.
    Figure figureOfView(bool scaleBar);
    // The program is closing: from now on nothing is loaded, rendered, saved or applied.
    void beginClosing();
    bool isClosing() const { return closing; }

    // The frame on view, its picture, scale and memory; the windows follow it.
    ImageSession session;
    // The session's frame on view, or null; kept in step with it.
    ImgData* imgData = nullptr;
    ImgDispWPV imgWindow;
    DataWindow dataWindow;
    // The cuts, profile and statistics below the histogram; owned by the data window.
    MeasurePanel* measurePanel = nullptr;
    double defaultExpTime = 0.0;
    // The image held was loaded by the latest choice of a file.
    bool lastChoiceLoaded = false;
    // Why the latest choice did not load (ImgData::failReason or the type detection's reason); empty when it loaded.
    QString failReason;
    QFileDialog saveDialog;
    // Where a computed picture on view is saved: float TIFF, .npy or CSV, by the name's suffix or the filter.
    QFileDialog pictureDialog;
    // "Export figure…" and the file it writes.
    FigureDialog figureDialog;
    QFileDialog figureFileDialog;
    // The path of the latest choice, loaded or not.
    QString lastChoice;
    FileDrop fileDrop;
    FileWatch fileWatch;
    // Says over the picture that a step found no frame further in its direction.
    OverlayNote* folderEndNote = nullptr;
    // The "Axes…" dialog while it is open.
    QPointer<AxesDialog> axesDialog;
    // The "Process…" window: frames made into a computed picture, put on view.
    ProcessWindow processWindow;
    // Opens the program's windows inside the screen, each the first time it is shown.
    WindowPlacement placement;

signals:
    // A new picture is held, rendered and shown in the image window.
    void imageLoaded();
    // Another picture of the file on view is shown (the newest of a watched file, with "Follow"): its
    // listing is for the main window, as a choice's is.
    void pictureShown(QString path);
    // A save chosen in a dialog (the view, a measurement) wrote nothing, for this reason.
    void saveFailed(QString reason);
    // A computed picture is on view; the lines name it, its inputs, the operation and the corrections.
    void derivedShown(QStringList lines);

private slots:
    void noticedNewPos(double x, double y);
    void clear();

public slots:
    void setExpTime(double time);
    void showImgWindow();
    void saveView();
    void showDataWindow();
    void showProcessWindow();

private slots:
    void redrawImage();

private:
    // The windows follow the session's frames.
    void followSession();
    void followFileOnView();
    // The watched file changed and settled: a file that grew by whole pictures extends the count (and with
    // "Follow" shows its newest picture); any other change is read again as a choice.
    void watchedFileSettled(const QString& path);
    // Where the image window and the data window open first.
    QPoint imgWindowPlace() const;
    QPoint dataWindowPlace() const;
    QPoint dialogPlace(const QWidget* dialog) const;
    // The image and data windows' titles name the file on view.
    void nameWindows();

    int pendingStep = 0;
    bool pendingFileStep = false;
    // The picture a choice made by a step or F5 loads: the first, ImgData::lastPicture, the one on view.
    int stepPicture = 0;
    bool closing = false;
    QString imgWindowTitle;
    QString dataWindowTitle;
};
