#include "selectaimgfile.h"

#include "axesdialog.h"
#include "filedialogwatch.h"
#include "framefiles.h"
#include "fitwidth.h"
#include "floatfiles.h"
#include "imgdata.h"
#include "imgdataderived.h"
#include "inputfiles.h"

#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <cmath>

namespace {

// The kinds a computed picture saves as, the filters of the dialog and their suffixes in the same order.
QStringList pictureFilters()
{
    return {"32-bit float TIFF (*.tif *.tiff)", "NumPy array (*.npy)", "CSV text (*.csv)"};
}

QStringList pictureSuffixes()
{
    return {"tif", "npy", "csv"};
}

// The word a saved picture's name is given after the frame's: its operation ("mean"), else "picture".
QString operationFileWord(const DerivedPicture& picture)
{
    const QString op = picture.provenance.value("operation").toString();
    return op.isEmpty() ? QString("picture") : op;
}

// The files a computed picture was read from, as its provenance names them: the inputs, and those of the dark
// and the flat (a dark computed before, with its own provenance, included).
void addFilesRead(const QJsonObject& provenance, QStringList* files)
{
    for (const QJsonValue& input : provenance.value("inputs").toArray()) {
        const QString path = input.toObject().value("path").toString();
        if (!path.isEmpty())
            files->append(path);
    }
    for (const char* part : {"dark", "flat"}) {
        const QJsonObject o = provenance.value(part).toObject();
        if (o.isEmpty())
            continue;
        addFilesRead(o, files);
        addFilesRead(o.value("provenance").toObject(), files);
    }
}

} // namespace

SelectAImgFile::SelectAImgFile(QWidget* parent)
    : SelectAFile(parent)
    , imgWindow(nullptr)
    , dataWindow(nullptr)
    , processWindow(nullptr)
{
    imgData = nullptr;
    Ui_SelectAImgFile::setupUi(this);
    static_cast<QGridLayout*>(layout())->addWidget(SelectAImgFileBase, 0, 4);
    defaultExpTime = ExpTimeLE->text().toDouble();
    fitLineEditTo(ExpTimeLE, longestDoubleText);

    connect(&imgWindow, &ImgDispWPV::newPosInvY, this, &SelectAImgFile::noticedNewPos);
    connect(this, &SelectAFile::fileSelected, this, &SelectAImgFile::loadImg);
    connect(this, &SelectAFile::clear, this, &SelectAImgFile::clear);

    followSession();
    // Dragging or typing on the colour bar shows at once in the picture.
    connect(&imgWindow, &ImgDispWCBar::newBar, this, &SelectAImgFile::redrawImage);
    connect(ShowImg, &QAbstractButton::clicked, this, &SelectAImgFile::showImgWindow);

    saveDialog.setAcceptMode(QFileDialog::AcceptSave);
    saveDialog.setFileMode(QFileDialog::AnyFile);
    saveDialog.setNameFilters({"PNG image (*.png)", "Any file (* *.*)"});
    // The format follows the suffix: a name typed without one still saves a PNG.
    saveDialog.setDefaultSuffix("png");
    FileDialogWatch::install(&saveDialog);
    connect(&saveDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QString reason;
        if (!imgWindow.writeView(path, &reason))
            emit saveFailed(reason);
    });
    auto* save = new QShortcut(QKeySequence::Save, &imgWindow);
    connect(save, &QShortcut::activated, this, &SelectAImgFile::saveView);

    pictureDialog.setAcceptMode(QFileDialog::AcceptSave);
    pictureDialog.setFileMode(QFileDialog::AnyFile);
    pictureDialog.setNameFilters(pictureFilters());
    pictureDialog.setDefaultSuffix("tif");
    FileDialogWatch::install(&pictureDialog);
    connect(&pictureDialog, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        pictureDialog.setDefaultSuffix(pictureSuffixes().value(pictureFilters().indexOf(filter), "tif"));
    });
    connect(&pictureDialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
        const auto* derived = dynamic_cast<const ImgDataDerived*>(imgData);
        if (closing || !derived)
            return;
        // A name of another suffix takes the one of the filter chosen.
        QString path = chosen;
        if (derivedFileKind(path) == DerivedFileKind::None)
            path += "." + pictureSuffixes().value(pictureFilters().indexOf(pictureDialog.selectedNameFilter()), "tif");
        QString reason;
        // The frames it was made from stay as they are, whatever the dialog was told.
        QStringList read;
        addFilesRead(derived->derived().provenance, &read);
        InputFiles inputs;
        for (qsizetype i = 0; i < read.size(); ++i)
            inputs.add(read[i], int(i));
        if (outputIsInput(path, imgData->fileName))
            reason = "The output file is the file on view: " + path;
        else if (const int replaced = inputs.replacedBy(path); replaced >= 0)
            reason = "The output file is an input of the picture on view: " + read[replaced];
        // The dialog has asked before replacing a file.
        else if (writeDerivedPicture(path, derived->derived(), Existing::Replace, &reason))
            return;
        emit saveFailed(reason);
    });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &imgWindow), &QShortcut::activated, this,
            &SelectAImgFile::savePicture);
    connect(&processWindow, &ProcessWindow::savePictureAsked, this, &SelectAImgFile::savePicture);

    figureFileDialog.setAcceptMode(QFileDialog::AcceptSave);
    figureFileDialog.setFileMode(QFileDialog::AnyFile);
    FileDialogWatch::install(&figureFileDialog);
    connect(&figureDialog, &QDialog::accepted, this, [this] {
        if (closing || !imgData)
            return;
        Figure::Format format = Figure::Png;
        const bool chosen = figureDialog.chosenFormat(&format);
        figureFileDialog.setNameFilters(chosen ? QStringList{Figure::suffix(format).toUpper() + " figure (*."
                                                             + Figure::suffix(format) + ")"}
                                               : QStringList{"Figure (*.png *.svg *.pdf)"});
        figureFileDialog.setDefaultSuffix(Figure::suffix(format));
        const QFileInfo info(imgData->fileName);
        figureFileDialog.setDirectory(info.absolutePath());
        figureFileDialog.selectFile(info.completeBaseName() + "-figure." + Figure::suffix(format));
        figureFileDialog.show();
        figureFileDialog.raise();
    });
    connect(&figureFileDialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (closing)
            return;
        QString reason;
        Figure::Format format = Figure::Png;
        const Figure figure = figureOfView(figureDialog.scaleBar());
        if (figure.picture.isNull()) {
            reason = "Nothing of the picture is in view";
        } else if (!figureDialog.formatFor(path, &format)) {
            reason = "Can not write " + path + ": no figure format for the suffix \"" + QFileInfo(path).suffix()
                     + "\" (png, svg or pdf)";
        } else if (outputIsInput(path, imgData->fileName)) {
            reason = "The output file is the file on view: " + path;
        } else if (writeFigure(path, figure, format, figureDialog.dpi(), Existing::Replace, &reason)) {
            // The dialog has asked before a file of that name is replaced.
            return;
        }
        qDebug() << "Can not save the figure" << path;
        emit saveFailed(reason);
    });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), &imgWindow), &QShortcut::activated, this,
            &SelectAImgFile::exportFigure);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &imgWindow), &QShortcut::activated, this,
            &SelectAImgFile::copyFigure);

    dataWindow.attach(&imgWindow);
    measurePanel = new MeasurePanel;
    measurePanel->attach(&imgWindow);
    connect(measurePanel, &MeasurePanel::saveFailed, this, &SelectAImgFile::saveFailed);
    dataWindow.addPanel(measurePanel);
    connect(ShowData, &QAbstractButton::clicked, this, &SelectAImgFile::showDataWindow);
    connect(AxesButton, &QAbstractButton::clicked, this, &SelectAImgFile::editAxes);
    auto* dataKey = new QShortcut(QKeySequence(Qt::Key_H), &imgWindow);
    connect(dataKey, &QShortcut::activated, this, &SelectAImgFile::showDataWindow);
    const Qt::Key contrastKeys[] = {Qt::Key_0, Qt::Key_1, Qt::Key_2, Qt::Key_3};
    for (int choice = 0; choice < 4; ++choice) {
        auto* key = new QShortcut(QKeySequence(contrastKeys[choice]), &imgWindow);
        connect(key, &QShortcut::activated, &dataWindow, [this, choice] { dataWindow.applyContrast(choice); });
    }

    processWindow.attach(&session);
    connect(ShowProcess, &QAbstractButton::clicked, this, &SelectAImgFile::showProcessWindow);
    connect(new QShortcut(Qt::Key_P, &imgWindow), &QShortcut::activated, this, &SelectAImgFile::showProcessWindow);
    connect(new QShortcut(Qt::Key_PageDown, &imgWindow), &QShortcut::activated, this, [this] { requestStep(1); });
    connect(new QShortcut(Qt::Key_PageUp, &imgWindow), &QShortcut::activated, this, [this] { requestStep(-1); });
    // With Ctrl, from file to file past the pictures of the file on view.
    connect(new QShortcut(Qt::CTRL | Qt::Key_PageDown, &imgWindow), &QShortcut::activated, this,
            [this] { requestStep(1, true); });
    connect(new QShortcut(Qt::CTRL | Qt::Key_PageUp, &imgWindow), &QShortcut::activated, this,
            [this] { requestStep(-1, true); });
    // F5 in the image window, and in the window this selector is part of.
    connect(new QShortcut(Qt::Key_F5, &imgWindow), &QShortcut::activated, this, &SelectAImgFile::reloadFile);
    connect(new QShortcut(Qt::Key_F5, this), &QShortcut::activated, this, &SelectAImgFile::reloadFile);

    folderEndNote = new OverlayNote(imgWindow.findChild<DispA*>("dispA"));
    connect(this, &SelectAImgFile::imageLoaded, folderEndNote, &QWidget::hide);

    placement.watch(&imgWindow, [this] { return imgWindowPlace(); });
    placement.watch(&dataWindow, [this] { return dataWindowPlace(); });
    placement.watch(&fileDialog, [this] { return dialogPlace(&fileDialog); });
    placement.watch(&saveDialog, [this] { return dialogPlace(&saveDialog); });
    placement.watch(&figureDialog, [this] { return dialogPlace(&figureDialog); });
    placement.watch(&figureFileDialog, [this] { return dialogPlace(&figureFileDialog); });
    placement.watch(&processWindow, [this] { return dialogPlace(&processWindow); });

    imgWindow.installEventFilter(this);
    fileDrop.serve(&imgWindow);
    connect(&fileDrop, &FileDrop::dropped, this, &SelectAImgFile::chooseFiles);
    connect(Watch, &QAbstractButton::toggled, &fileWatch, &FileWatch::setActive);
    connect(&fileWatch, &FileWatch::settled, this, &SelectAImgFile::watchedFileSettled);
    connect(this, &SelectAImgFile::imageLoaded, this, &SelectAImgFile::followFileOnView);

    // Every button of the row shows its whole text.
    for (QPushButton* button : findChildren<QPushButton*>())
        fitButtonToText(button);

    imgWindowTitle = imgWindow.windowTitle();
    dataWindowTitle = dataWindow.windowTitle();
    // Once the program quits, or its event loop has ended, the windows are only taken down.
    QCoreApplication::instance()->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SelectAImgFile::beginClosing);
}

SelectAImgFile::~SelectAImgFile()
{
    // The windows, destroyed after this, hand their focus on as they go, and a field that loses it
    // would apply its text to the image deleted here.
    beginClosing();
    // The session, destroyed after the windows, deletes the frame without touching the picture.
    imgData = nullptr;
}

void SelectAImgFile::followSession()
{
    imgWindow.attach(&session);
    imgWindow.seriesStrip->attach(&session);
    // A click on the series strip shows that picture of the file on view.
    connect(imgWindow.seriesStrip, &SeriesStrip::pictureChosen, this, [this](int n) {
        const QString path = fileOnView();
        imgWindow.playback.pause();
        if (!closing && !path.isEmpty() && session.load(path, n)) {
            emit pictureShown(path);
            emit imageLoaded();
        }
    });
    imgWindow.followPictures(&session);
    session.setScaleHolder(imgWindow.CBar);
    connect(&session, &ImageSession::refused, this, [this](const QString&, const QString& reason) {
        failReason = reason;
        // The path field names what is on view, not the file refused.
        showFile(fileOnView());
    });
    connect(&session, &ImageSession::axesChanged, this, [this] {
        imgWindow.setAxes(session.axes());
        measurePanel->setAxes(session.axes());
    });
    connect(&session, &ImageSession::frameLeaving, this, [this] {
        dataWindow.setImage(nullptr);
        measurePanel->setImage(nullptr);
        imgData = nullptr;
    });
    connect(&session, &ImageSession::frameArriving, this, [this](ImgData* img) {
        imgData = img;
        lastChoiceLoaded = true;
        failReason.clear();
        dataWindow.prepareFrame(img);
    });
    connect(&session, &ImageSession::frameChanged, this, [this] {
        dataWindow.setImage(imgData);
        measurePanel->setImage(imgData);
        showImgWindow();
        setExpTime(session.exposureTime());
        // Also an empty picture, which newImage() leaves alone, replaces the old one on screen, and the
        // bar shows its new ends; the read-out belongs to the new picture. The drawing areas paint
        // opaquely, so a repaint of the window alone would not reach them.
        for (DispA* area : imgWindow.findChildren<DispA*>())
            area->update();
        imgWindow.refreshReadOut();
        nameWindows();
        if (const auto* derived = dynamic_cast<const ImgDataDerived*>(imgData))
            emit derivedShown(derived->listing());
    });
    connect(&session, &ImageSession::cleared, this, [this] {
        imgData = nullptr;
        lastChoiceLoaded = false;
        failReason.clear();
        setExpTime(defaultExpTime);
        fileWatch.setFile(QString());
        nameWindows();
    });
}

void SelectAImgFile::beginClosing()
{
    if (closing)
        return;
    closing = true;
    imgWindow.CBar->stopApplying();
    imgWindow.playback.pause();
    session.close();
    pendingStep = 0;
    fileWatch.setActive(false);
    disconnect(&imgWindow, nullptr, this, nullptr);
    disconnect(&saveDialog, nullptr, this, nullptr);
    disconnect(&fileWatch, nullptr, this, nullptr);
}

bool SelectAImgFile::eventFilter(QObject* watched, QEvent* event)
{
    // The memory kept for the next frame of a series is given back when the user closes the image window.
    if (watched == &imgWindow && event->type() == QEvent::Close) {
        // Nothing plays in a window no one sees.
        imgWindow.playback.pause();
        session.releaseSpares();
    }
    // Quitting closes the windows one by one, in no order of ours, before the event loop ends.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        beginClosing();
    return SelectAFile::eventFilter(watched, event);
}

void SelectAImgFile::loadImg(QString fname)
{
    if (closing)
        return;
    lastChoice = fname;
    lastChoiceLoaded = false;
    if (session.load(fname, stepPicture))
        emit imageLoaded();
}

void SelectAImgFile::nameWindows()
{
    QString name = session.nameOnView();
    // A file of several pictures: which one, "run.his [3/120]".
    if (session.pictureCount() > 1)
        name += QString(" [%1/%2]").arg(session.pictureOnView() + 1).arg(session.pictureCount());
    if (!name.isEmpty())
        name += " — ";
    imgWindow.setWindowTitle(name + imgWindowTitle);
    dataWindow.setWindowTitle(name + dataWindowTitle);
}

void SelectAImgFile::clear()
{
    session.clear();
}

void SelectAImgFile::setExpTime(double time)
{
    // A computed picture of frames of different exposure times has none.
    ExpTimeLE->setText(std::isfinite(time) ? QString::number(time, 'g', 6) : QString());
}

void SelectAImgFile::chooseFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        choose(path);
}

QString SelectAImgFile::fileOnView() const
{
    return session.fileOnView();
}

void SelectAImgFile::stepFile(int direction, bool wholeFile)
{
    if (closing)
        return;
    QString from = fileOnView();
    if (from.isEmpty())
        return;
    // Through the pictures of the file on view first, then on to the neighbouring file: its first picture
    // forwards, its last one backwards.
    const int next = session.pictureOnView() + (direction > 0 ? 1 : -1);
    if (!wholeFile && lastChoiceLoaded && next >= 0 && next < session.pictureCount()) {
        if (session.showPicture(next))
            folderEndNote->hide();
        return;
    }
    // A frame of the same folder that did not load is stepped over, not stepped back to.
    if (!lastChoiceLoaded && QFileInfo(lastChoice).absolutePath() == QFileInfo(from).absolutePath())
        from = lastChoice;
    const QString neighbour = neighbourFrame(from, direction);
    stepPicture = direction < 0 && !wholeFile ? ImgData::lastPicture : 0;
    if (!neighbour.isEmpty())
        choose(neighbour);
    else
        folderEndNote->showFor(direction > 0 ? "Last frame in this folder" : "First frame in this folder");
    stepPicture = 0;
}

void SelectAImgFile::requestStep(int direction, bool wholeFile)
{
    // A step chosen by the user ends playback.
    imgWindow.playback.pause();
    // Key repeats that arrived while a frame was loading are handled in one go before the
    // queued step runs, so they merge into that one step.
    const bool queued = pendingStep != 0;
    pendingStep = direction;
    pendingFileStep = wholeFile;
    if (queued)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const int step = pendingStep;
            pendingStep = 0;
            stepFile(step, pendingFileStep);
        },
        Qt::QueuedConnection);
}

void SelectAImgFile::reloadFile()
{
    const QString path = fileOnView();
    if (path.isEmpty())
        return;
    // The picture on view read again, not the file's first.
    stepPicture = session.pictureOnView();
    choose(path);
    stepPicture = 0;
}

void SelectAImgFile::watchedFileSettled(const QString& path)
{
    if (closing)
        return;
    const int before = session.data() && path == fileOnView() ? session.data()->pictureCount() : 0;
    const ImgData::Growth growth = before > 0 ? session.checkGrowth() : ImgData::Growth::Changed;
    if (growth == ImgData::Growth::Changed) {
        // Read again whole (a TIFF given more pages, a file written anew): with "Follow", its newest picture.
        stepPicture = before > 0 && Follow->isChecked() ? ImgData::lastPicture : 0;
        choose(path);
        stepPicture = 0;
        return;
    }
    // A picture still being written is not counted yet; the earlier ones are not read again.
    const int count = session.data()->pictureCount();
    if (growth == ImgData::Growth::Grown && count > before && Follow->isChecked() && session.load(path, count - 1)) {
        emit pictureShown(path);
        emit imageLoaded();
    }
}

void SelectAImgFile::followFileOnView()
{
    const QString path = fileOnView();
    // The dialog opens next in the folder of the picture on view. Pointing it at the folder
    // it already shows would make it read the folder again, once per frame of a series.
    const QString folder = QFileInfo(path).absolutePath();
    if (fileDialog.directory().absolutePath() != folder)
        fileDialog.setDirectory(folder);
    fileWatch.setFile(path);
}

namespace {

QRect availableAreaAt(const QWidget* window)
{
    QScreen* screen = window->isVisible() ? QGuiApplication::screenAt(frameOf(window).center()) : nullptr;
    return (screen ? screen : window->screen())->availableGeometry();
}

} // namespace

QPoint SelectAImgFile::imgWindowPlace() const
{
    // Beside the main window where there is room, else at the right edge of its screen.
    const QWidget* main = window();
    const QRect area = availableAreaAt(main);
    const QRect mainFrame = main->isVisible() ? frameOf(main) : QRect(area.topLeft(), QSize(0, 0));
    const QRect frame = frameAt(&imgWindow, QPoint(0, 0));
    const int right = area.left() + area.width();
    if (mainFrame.left() + mainFrame.width() + frame.width() <= right)
        return QPoint(mainFrame.left() + mainFrame.width(), mainFrame.top());
    return QPoint(right - frame.width(), mainFrame.top());
}

QPoint SelectAImgFile::dataWindowPlace() const
{
    // Beside the image window, right or left, where there is room, else over the main window.
    const QWidget* main = window();
    const QWidget* beside = imgWindow.isVisible() ? static_cast<const QWidget*>(&imgWindow) : main;
    const QRect area = availableAreaAt(beside);
    const QRect next = beside->isVisible() ? frameOf(beside) : QRect(area.topLeft(), QSize(0, 0));
    const QRect frame = frameAt(&dataWindow, QPoint(0, 0));
    if (next.left() + next.width() + frame.width() <= area.left() + area.width())
        return QPoint(next.left() + next.width(), next.top());
    if (next.left() - frame.width() >= area.left())
        return QPoint(next.left() - frame.width(), next.top());
    return main->isVisible() ? frameOf(main).topLeft() : area.topLeft();
}

QPoint SelectAImgFile::dialogPlace(const QWidget* dialog) const
{
    // Centred over the main window.
    const QWidget* main = window();
    const QRect frame = frameAt(dialog, QPoint(0, 0));
    const QPoint centre = main->isVisible() ? frameOf(main).center() : availableAreaAt(main).center();
    return centre - QPoint(frame.width() / 2, frame.height() / 2);
}

void SelectAImgFile::showImgWindow()
{
    imgWindow.show();
    imgWindow.raise();
}

void SelectAImgFile::showDataWindow()
{
    dataWindow.show();
    dataWindow.raise();
}

void SelectAImgFile::showProcessWindow()
{
    processWindow.show();
    processWindow.raise();
    processWindow.activateWindow();
}

void SelectAImgFile::saveView()
{
    // With no picture there is nothing to save, and a dialog would save nothing.
    if (closing || !imgData || imgWindow.image.isNull())
        return;
    const QFileInfo info(imgData->fileName);
    saveDialog.setDirectory(info.absolutePath());
    saveDialog.selectFile(info.completeBaseName() + ".png");
    saveDialog.show();
    saveDialog.raise();
}

Figure SelectAImgFile::figureOfView(bool scaleBar)
{
    Figure figure;
    if (closing || !imgData || imgWindow.image.isNull())
        return figure;
    figure.picture = imgWindow.picture();
    figure.view = imgWindow.viewRect;
    figure.map = imgWindow.colorMap();
    figure.colours = figure.map.levelColours();
    figure.info = session.exportInfo();
    figure.scale = figure.info.scale;
    if (!figure.map.isGrey())
        figure.info.mapName = ColorMap::names().at(figure.map.kind) + (figure.map.inverted ? "-inverted" : "");
    figure.axes = session.axes();
    figure.scaleBar = scaleBar;
    figure.peaks = imgWindow.showsPeaks();
    const QString name = QFileInfo(imgData->fileName).fileName();
    figure.title = figureTitle(name, session.pictureOnView(), session.pictureCount(),
                               session.derivedOnView() ? session.nameOnView() : QString());
    return figure;
}

void SelectAImgFile::exportFigure()
{
    if (closing || !imgData || imgWindow.image.isNull())
        return;
    figureDialog.open();
    figureDialog.raise();
}

void SelectAImgFile::copyFigure()
{
    const Figure figure = figureOfView(figureDialog.scaleBar());
    if (figure.picture.isNull())
        return;
    const QImage image = drawFigure(figure, figureDialog.dpi());
    if (image.isNull()) {
        qDebug() << "Can not copy the figure";
        emit saveFailed("Can not copy the figure: nothing of the picture is in view, or no memory for it");
        return;
    }
    QGuiApplication::clipboard()->setImage(image);
}

void SelectAImgFile::savePicture()
{
    const auto* derived = dynamic_cast<const ImgDataDerived*>(imgData);
    if (closing || !derived)
        return;
    const QFileInfo info(imgData->fileName);
    pictureDialog.setDirectory(info.absolutePath());
    pictureDialog.selectNameFilter(pictureFilters().first());
    pictureDialog.setDefaultSuffix("tif");
    pictureDialog.selectFile(info.completeBaseName() + "-" + operationFileWord(derived->derived()) + ".tif");
    pictureDialog.show();
    pictureDialog.raise();
}

void SelectAImgFile::noticedNewPos(double x, double y)
{
    if (closing || !imgData)
        return;
    double value = 0;
    if (session.valueAt(x, y, &value))
        imgWindow.setVal(value);
    else
        imgWindow.Val->clear();
}

void SelectAImgFile::redrawImage()
{
    if (closing)
        return;
    session.render();
}

void SelectAImgFile::editAxes()
{
    const QString path = session.fileOnView();
    if (path.isEmpty() || axesDialog)
        return;
    const QSize size = session.frameSize();
    axesDialog = new AxesDialog(QFileInfo(path).absolutePath(), size.width(), size.height(), this);
    axesDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(axesDialog, &QDialog::accepted, this, [this] {
        // The listing and the read-out of the frame on view show the axes written.
        reloadFile();
        session.rereadAxes();
    });
    axesDialog->open();
}
