// Figures of a view: the PNG's picture region against the display's own drawing of the view at that size, the
// SVG's text and metadata, the PDF rendered by poppler, the provenance of each, "Export figure…" and
// Ctrl+Shift+C in the image window, and the converter's figure formats.

#include "body.h"
#include "converter.h"
#include "figure.h"
#include "imgdata.h"
#include "itexwriter.h"
#include "picturesampling.h"
#include "selectaimgfile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// A grey picture whose neighbouring pixels differ, so that any pixel sampled from another place shows.
QImage patternPicture(int w, int h)
{
    QImage picture(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.scanLine(y)[x] = uchar((x * 37 + y * 91 + (x * y) % 13) & 0xff);
    return picture;
}

Figure patternFigure(const QRectF& view, ColorMap::Kind kind)
{
    Figure figure;
    figure.picture = patternPicture(300, 200);
    figure.view = view;
    figure.map.kind = kind;
    figure.colours = figure.map.levelColours();
    figure.scale.minV = 0;
    figure.scale.maxV = 1000;
    figure.scale.stretch = ColorScale::Sqrt;
    figure.title = "run001.img, picture 2 of 5";
    figure.info.sourcePath = "/data/run001.img";
    figure.info.sourceSize = 120064;
    figure.info.scale = figure.scale;
    figure.info.software = "itexviewer test";
    return figure;
}

// The view drawn at size as the image window draws it: drawSampledLikeQt over white.
QImage viewDrawnAt(const QImage& picture, const QRectF& view, const QSize& size, const QList<QRgb>& colours)
{
    QImage target(size, QImage::Format_RGB32);
    target.fill(Qt::white);
    if (!drawSampledLikeQt(&target, picture, view, QImage(), colours.constData()))
        return QImage();
    return target;
}

QImage pngOf(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes, "png");
    return image.convertToFormat(QImage::Format_RGB32);
}

// The texts of an SVG's <text> elements, its <title> and <desc>; false where it does not parse.
bool svgTexts(const QByteArray& svg, QStringList* texts, QString* title, QString* desc)
{
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"text")
            texts->append(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
        else if (name == u"title")
            *title = xml.readElementText();
        else if (name == u"desc")
            *desc = xml.readElementText();
    }
    return !xml.hasError();
}

} // namespace

class TestFigure : public QObject
{
    Q_OBJECT

private slots:
    void pngRegionIsTheViewDrawnAtItsSize_data();
    void pngRegionIsTheViewDrawnAtItsSize();
    void svgHoldsTicksAsText_data();
    void svgHoldsTicksAsText();
    void pdfRendersAsThePng();
    void exportFromTheImageWindow_data();
    void exportFromTheImageWindow();
    void exportFailureIsReported();
    void copyPutsTheFigureOnTheClipboard();
    void converterWritesFigures_data();
    void converterWritesFigures();
    void itexconvertDpi();

private:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void TestFigure::pngRegionIsTheViewDrawnAtItsSize_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<int>("map");
    QTest::addColumn<double>("dpi");
    QTest::newRow("whole picture, grey, 300 dpi") << QRectF(0, 0, 300, 200) << int(ColorMap::Grey) << 300.0;
    QTest::newRow("zoomed in at a fraction, magma") << QRectF(10.25, 20.5, 47.5, 31.25) << int(ColorMap::Magma) << 300.0;
    QTest::newRow("zoomed in, viridis, 96 dpi") << QRectF(100, 50, 20, 10) << int(ColorMap::Viridis) << 96.0;
    QTest::newRow("reaching beyond the picture, turbo") << QRectF(-30, -12.5, 200, 120) << int(ColorMap::Turbo) << 150.0;
}

void TestFigure::pngRegionIsTheViewDrawnAtItsSize()
{
    QFETCH(QRectF, view);
    QFETCH(int, map);
    QFETCH(double, dpi);
    const Figure figure = patternFigure(view, ColorMap::Kind(map));
    QString reason;
    const QByteArray bytes = figureBytes(figure, Figure::Png, dpi, &reason);
    QVERIFY2(!bytes.isEmpty(), qPrintable(reason));
    const QImage png = pngOf(bytes);
    const FigureLayout layout = layoutFigure(figure, dpi);
    QCOMPARE(png.size(), layout.size);
    const QImage expected = viewDrawnAt(figure.picture, figure.shownPart(), layout.pictureRect.size(), figure.colours);
    QVERIFY(!expected.isNull());
    QCOMPARE(png.copy(layout.pictureRect), expected);
    // Whole points, at the resolution asked for, with the provenance in its chunks.
    QCOMPARE_EQ(layout.size.width() * 72 % int(dpi), 0);
    QCOMPARE_EQ(layout.size.height() * 72 % int(dpi), 0);
    QImage read;
    read.loadFromData(bytes, "png");
    QCOMPARE(std::lround(read.dotsPerMeterX() * 0.0254), std::lround(dpi));
    QCOMPARE(read.text("Source File"), QString("/data/run001.img"));
    QCOMPARE(read.text("Software"), QString("itexviewer test"));
    QCOMPARE(read.text("Stretch"), QString("sqrt"));
    QCOMPARE(read.text("Title"), figure.title);
}

void TestFigure::svgHoldsTicksAsText_data()
{
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<QStringList>("labels");
    // The bar's ticks at round values of its window 0..1000, the axes' at round pixels or round calibrated values.
    const QStringList bar{"0", "200", "400", "600", "800", "1000", "counts"};
    QTest::newRow("pixels") << false << (QStringList{"0", "50", "100", "250", "150", "x (px)", "y (px)"} + bar);
    QTest::newRow("calibrated") << true << (QStringList{"400", "420", "540", "x (nm)", "y (px)"} + bar);
}

void TestFigure::svgHoldsTicksAsText()
{
    QFETCH(bool, calibrated);
    QFETCH(QStringList, labels);
    Figure figure = patternFigure(QRectF(0, 0, 300, 200), ColorMap::Inferno);
    if (calibrated)
        figure.axes.columns = AxisCalibration::linear("nm", 400, 0.5);
    QString reason;
    const QByteArray svg = figureBytes(figure, Figure::Svg, 300, &reason);
    QVERIFY2(!svg.isEmpty(), qPrintable(reason));
    QStringList texts;
    QString title, desc;
    QVERIFY(svgTexts(svg, &texts, &title, &desc));
    QVERIFY(QSvgRenderer(svg).isValid());
    for (const QString& label : labels)
        QVERIFY2(texts.contains(label), qPrintable(label + " not among " + texts.join(" | ")));
    QVERIFY(texts.contains(figure.title));
    QCOMPARE(title, figure.title);
    QVERIFY2(desc.contains("Source File: /data/run001.img") && desc.contains("Stretch: sqrt"), qPrintable(desc));
    // The picture embedded once, not drawn as vectors, and the bar's levels as one strip.
    QCOMPARE(svg.count("<image"), 2);
}

void TestFigure::pdfRendersAsThePng()
{
    // Poppler's cairo renderer: it puts an embedded picture drawn at one image pixel a device pixel on the
    // page's pixels unchanged. Its other renderer (pdftoppm's splash) smooths such a picture even unscaled (most
    // pixels one level off, some by 30), which would hide a picture sampled anywhere else.
    const QString pdftocairo = QStandardPaths::findExecutable("pdftocairo");
    if (pdftocairo.isEmpty())
        QSKIP("pdftocairo (poppler-utils) is not installed");
    const double dpi = 150;
    const Figure figure = patternFigure(QRectF(12.5, 8.25, 120, 80), ColorMap::Cividis);
    QString reason;
    QVERIFY2(writeFigure(path("f.pdf"), figure, Figure::Pdf, dpi, Existing::Replace, &reason), qPrintable(reason));
    QProcess render;
    render.start(pdftocairo, {"-r", QString::number(dpi), "-png", "-singlefile", path("f.pdf"), path("rendered")});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page = QImage(path("rendered.png")).convertToFormat(QImage::Format_RGB32);
    const FigureLayout layout = layoutFigure(figure, dpi);
    // The page is the figure's whole points, so the rendering has the PNG's pixels.
    QCOMPARE(page.size(), layout.size);
    QImage expected = viewDrawnAt(figure.picture, figure.shownPart(), layout.pictureRect.size(), figure.colours);
    // The rendering is tagged sRGB, as the figure's colours are meant; only the pixels are compared.
    expected.setColorSpace(page.colorSpace());
    // The embedded picture is the PNG's region pixel for pixel, kept lossless (no JPEG), edges included.
    QCOMPARE(page.copy(layout.pictureRect), expected);
    const QByteArray pdf = [&] {
        QFile f(path("f.pdf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(pdf.contains("Source File: /data/run001.img"));
    QVERIFY(pdf.contains("<xmp:CreatorTool>itexviewer test</xmp:CreatorTool>"));
}

void TestFigure::exportFromTheImageWindow_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("PNG chosen") << 1 << "fig" << "fig.png";
    QTest::newRow("by suffix: svg") << 0 << "fig.svg" << "fig.svg";
    QTest::newRow("PDF chosen") << 3 << "fig" << "fig.pdf";
}

void TestFigure::exportFromTheImageWindow()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QString, written);
    const std::unique_ptr<Body> body(new Body);
    auto* sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    QVector<quint16> words(160 * 120);
    for (int i = 0; i < words.size(); ++i)
        words[i] = quint16((i * 7919) % 4000);
    emit sel->fileDialog.fileSelected(ItexFile::picture(160, 120, words).write(path("run1.img")));
    QVERIFY(!sel->imgWindow.image.isNull());
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    sel->imgWindow.MapBox->setCurrentIndex(int(ColorMap::Magma));
    sel->imgWindow.StretchBox->setCurrentIndex(int(ColorScale::Sqrt));
    // Zoomed in off centre: the figure is of the part in view.
    sel->imgWindow.zoomAboutCentre(0.4);
    sel->imgWindow.panByViews(0.3, -0.2, 1);
    const QRectF inView = sel->imgWindow.viewRect.intersected(QRectF(0, 0, 160, 120));
    QVERIFY(inView.width() < 100);
    QTest::keyClick(&sel->imgWindow, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(sel->figureDialog.isVisible());
    sel->figureDialog.FormatBox->setCurrentIndex(format);
    sel->figureDialog.DpiBox->setValue(100);
    sel->figureDialog.accept();
    QVERIFY(sel->figureFileDialog.isVisible());
    QFile::remove(path(written));
    sel->figureFileDialog.selectFile(path(name));
    QMetaObject::invokeMethod(&sel->figureFileDialog, "accept"); // as the dialog's "Save" button does
    QVERIFY(QFileInfo::exists(path(written)));
    const Figure figure = sel->figureOfView(false);
    QCOMPARE(figure.map.kind, ColorMap::Magma);
    QCOMPARE(figure.scale.stretch, ColorScale::Sqrt);
    if (written.endsWith(".png")) {
        const QImage png = QImage(path(written)).convertToFormat(QImage::Format_RGB32);
        const FigureLayout layout = layoutFigure(figure, 100);
        QCOMPARE(png.size(), layout.size);
        QCOMPARE(png.copy(layout.pictureRect),
                 viewDrawnAt(sel->imgWindow.picture(), inView, layout.pictureRect.size(), figure.colours));
        QImage read(path(written));
        QCOMPARE(read.text("Colour Map"), QString("magma"));
        QCOMPARE(read.text("Source File"), QFileInfo(path("run1.img")).absoluteFilePath());
    } else {
        QFile f(path(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("run1.img"));
    }
}

void TestFigure::exportFailureIsReported()
{
    const std::unique_ptr<Body> body(new Body);
    auto* sel = body->findChild<SelectAImgFile*>("SelImgFile");
    emit sel->fileDialog.fileSelected(ItexFile::picture(40, 30).write(path("run2.img")));
    QSignalSpy failed(sel, &SelectAImgFile::saveFailed);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can not save the figure"));
    emit sel->figureFileDialog.fileSelected(path("no-such-folder/fig.png"));
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().startsWith("Can not write " + path("no-such-folder/fig.png")),
             qPrintable(failed.at(0).at(0).toString()));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can not save the figure"));
    emit sel->figureFileDialog.fileSelected(path("fig.gif"));
    QCOMPARE(failed.count(), 2);
    QVERIFY(failed.at(1).at(0).toString().contains("no figure format for the suffix \"gif\""));
    QVERIFY(!QFileInfo::exists(path("fig.gif")));
}

void TestFigure::copyPutsTheFigureOnTheClipboard()
{
    const std::unique_ptr<Body> body(new Body);
    auto* sel = body->findChild<SelectAImgFile*>("SelImgFile");
    emit sel->fileDialog.fileSelected(ItexFile::picture(64, 48).write(path("run3.img")));
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    QGuiApplication::clipboard()->clear();
    sel->figureDialog.DpiBox->setValue(120);
    QTest::keyClick(&sel->imgWindow, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), layoutFigure(sel->figureOfView(false), 120).size);
    const FigureLayout layout = layoutFigure(sel->figureOfView(false), 120);
    const Figure figure = sel->figureOfView(false);
    QCOMPARE(copied.convertToFormat(QImage::Format_RGB32).copy(layout.pictureRect),
             viewDrawnAt(sel->imgWindow.picture(), figure.shownPart(), layout.pictureRect.size(), figure.colours));
}

void TestFigure::converterWritesFigures_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("figure-png") << "figure-png";
    QTest::newRow("figure-svg") << "figure-svg";
    QTest::newRow("figure-pdf") << "figure-pdf";
}

void TestFigure::converterWritesFigures()
{
    QFETCH(QString, format);
    QDir().mkpath(path(format));
    const QString input = ItexFile::picture(120, 90).write(path(format + "/run.img"));
    FolderCalibration axes;
    axes.columns = AxisCalibration::linear("mm", 0, 0.25);
    QString reason;
    QVERIFY(axes.write(path(format), &reason));
    Converter converter;
    QVERIFY(Converter::parseFormat(format, &converter.format));
    QVERIFY(converter.isFigure());
    converter.map.kind = ColorMap::Viridis;
    converter.stretch = ColorScale::Log;
    converter.software = "itexconvert test";
    converter.dpi = 72;
    const QString output = converter.outputPath(input);
    QCOMPARE(QFileInfo(output).suffix(), format.mid(7));
    QVERIFY2(converter.convert(input, output, &reason), qPrintable(reason));
    QFile f(output);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    if (format == "figure-png") {
        // The whole picture in its map, through the stretch, at the converter's resolution.
        LoadResult loaded = loadImgFile(input);
        QVERIFY(loaded.img);
        Figure figure;
        loaded.img->getRange(&figure.scale.minV, &figure.scale.maxV);
        figure.scale.stretch = ColorScale::Log;
        loaded.img->renderPixels(&figure.picture, figure.scale);
        figure.view = QRectF(0, 0, 120, 90);
        figure.axes = axes;
        const FigureLayout layout = layoutFigure(figure, 72);
        const QImage png = pngOf(bytes);
        QCOMPARE(png.size(), layout.size);
        ColorMap viridis;
        viridis.kind = ColorMap::Viridis;
        QCOMPARE(png.copy(layout.pictureRect),
                 viewDrawnAt(figure.picture, figure.view, layout.pictureRect.size(), viridis.levelColours()));
        QImage read;
        read.loadFromData(bytes);
        QCOMPARE(read.text("Colour Map"), QString("viridis"));
        QCOMPARE(read.text("Stretch"), QString("log"));
    } else if (format == "figure-svg") {
        QStringList texts;
        QString title, desc;
        QVERIFY(svgTexts(bytes, &texts, &title, &desc));
        QVERIFY(texts.contains("x (mm)"));
        QVERIFY(texts.contains("25"));
        QCOMPARE(title, QString("run.img"));
    } else {
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.contains("Map: viridis"));
    }
}

void TestFigure::itexconvertDpi()
{
    const QString input = ItexFile::picture(50, 40).write(path("dpi.img"));
    QProcess convert;
    convert.start(ITEXCONVERT_PATH, {"--format", "figure-png", "--dpi", "150", "--out", path("dpi"), input});
    QVERIFY(convert.waitForFinished(60000));
    QCOMPARE(convert.exitCode(), 0);
    QCOMPARE(convert.readAllStandardError(), QByteArray());
    const QImage written(path("dpi/dpi.png"));
    QCOMPARE(std::lround(written.dotsPerMeterX() * 0.0254), 150L);
    QProcess refused;
    refused.start(ITEXCONVERT_PATH, {"--format", "png8", "--dpi", "150", input});
    QVERIFY(refused.waitForFinished(60000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("--dpi is for the figure formats only"));
}

QTEST_MAIN(TestFigure)
#include "tst_figure.moc"
