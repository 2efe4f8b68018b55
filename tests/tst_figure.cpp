// Figures of a view: the PNG's picture region against the display's own drawing of the view at that size, the
// SVG's text and metadata, the PDF rendered by poppler, the provenance of each, "Peaks" carried into figures,
// "Export figure…" and Ctrl+Shift+C in the image window, and the converter's figure formats.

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
    // The level at (x, y) is 37x + 91y + (xy mod 13), modulo 256. One step to the right changes
    // the sum by 25 to 49 and one step down by 79 to 103, so direct neighbours can't be equal. For
    // example (0, 1) has 91 and (1, 1) has 129.
    QImage picture(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.scanLine(y)[x] = uchar((x * 37 + y * 91 + (x * y) % 13) & 0xff);
    return picture;
}

// Builds the figure most tests start from, with the picture's levels set directly instead of being
// rendered from data. The scale of 0 to 1000 therefore decides only what the bar and the
// provenance say, not the pixels.
Figure patternFigure(const QRectF& view, ColorMap::Kind kind)
{
    Figure figure;
    figure.picture = patternPicture(300, 200);
    figure.view = view;
    figure.map.kind = kind;
    // Taken from the map after its kind is set; changing the kind later needs the colours to be
    // derived again.
    figure.colours = figure.map.levelColours();
    figure.scale.minV = 0;
    figure.scale.maxV = 1000;
    figure.scale.stretch = ColorScale::Sqrt;
    figure.title = "run001.img, picture 2 of 5";
    figure.info.sourcePath = "/data/run001.img";
    figure.info.sourceSize = 120064;
    // A copy, so it has to follow the three assignments above; a test that changes figure.scale
    // afterwards leaves this one as it was.
    figure.info.scale = figure.scale;
    figure.info.software = "itexviewer test";
    return figure;
}

// The view drawn at size as the image window draws it: drawSampledLikeQt over white.
QImage viewDrawnAt(const QImage& picture, const QRectF& view, const QSize& size, const QList<QRgb>& colours)
{
    // Serves as the reference that the figures are compared with. It is drawn by the display's own
    // routine, so a figure that samples a pixel elsewhere differs from it. The result is a null
    // image when the drawing fails, which no real region equals.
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
    // Comparing two QImages takes their format into account, so everything read back is brought to
    // the 32-bit format of viewDrawnAt(). The texts of the PNG are kept in the conversion; bytes
    // that don't decode give a null image.
    return image.convertToFormat(QImage::Format_RGB32);
}

// The texts of an SVG's <text> elements, its <title> and <desc>; false where it does not parse.
bool svgTexts(const QByteArray& svg, QStringList* texts, QString* title, QString* desc)
{
    // Reads the SVG as XML in one pass and adds to texts, so the caller passes an empty list. A
    // later title or description replaces an earlier one.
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
    // Malformed XML also ends the loop, so success is known only from the error state here.
    return !xml.hasError();
}

// A dark picture (level dark everywhere) of w × h pixels with one hot pixel (level hot) at place.
QImage hotPixelPicture(int w, int h, QPoint place, uchar dark, uchar hot)
{
    // With a uniform background a single pixel carries all the information: it is either found in
    // the drawn region or lost.
    QImage picture(w, h, QImage::Format_Grayscale8);
    picture.fill(dark);
    picture.scanLine(place.y())[place.x()] = hot;
    return picture;
}

// The places of an image's pixels in colour.
QList<QPoint> pixelsOf(const QImage& image, QRgb colour)
{
    QList<QPoint> out;
    for (int y = 0; y < image.height(); ++y) {
        // Reads each pixel as 32 bits, so the image has to be in a 32-bit format, as pngOf() and
        // viewDrawnAt() return it.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xff000000) == (colour | 0xff000000))
                out.append(QPoint(x, y));
    }
    return out;
}

// Whether the hot pixel at place shows in region, the picture's part shown drawn over it: some pixels in the hot
// colour, all of them within two pixels of where the hot pixel's centre falls in the region.
bool hotPixelShows(const QImage& region, const QRectF& shown, QPoint place, QRgb hot, QString* why)
{
    // The centre of the pixel, hence the 0.5, scaled from picture to region coordinates. With the
    // whole 4096 columns shown in a region 512 wide, column 2049 falls at 2049.5 × 512 / 4096 =
    // 256.2.
    const QPointF at((place.x() + 0.5 - shown.x()) * region.width() / shown.width(),
                     (place.y() + 0.5 - shown.y()) * region.height() / shown.height());
    const QList<QPoint> found = pixelsOf(region, hot);
    *why = QString("%1 pixels of the hot colour, expected near %2,%3").arg(found.size()).arg(at.x()).arg(at.y());
    // No pixel in the hot colour means it was lost. One too far away counts as a failure as well,
    // so a peak drawn in the wrong place doesn't pass.
    if (found.isEmpty())
        return false;
    for (const QPoint& p : found)
        if (std::abs(p.x() + 0.5 - at.x()) > 2 || std::abs(p.y() + 0.5 - at.y()) > 2) {
            *why += QString(", one at %1,%2").arg(p.x()).arg(p.y());
            return false;
        }
    return true;
}

// The first picture an SVG embeds (the figure's picture region).
QImage svgPicture(const QByteArray& svg)
{
    // Relies on the picture region being embedded before the bar's strip, since the first match is
    // taken. The data runs up to the closing quote of the attribute; without a match the result is
    // a null image.
    const QByteArray mark = "data:image/png;base64,";
    const qsizetype start = svg.indexOf(mark);
    if (start < 0)
        return QImage();
    const qsizetype begin = start + mark.size();
    const qsizetype end = svg.indexOf('"', begin);
    return pngOf(QByteArray::fromBase64(svg.mid(begin, end - begin)));
}

} // namespace

// Checks figures at three levels: figureBytes() and writeFigure() called directly, the export and
// copy commands of the image window, and the converter both as a class and as a program. The
// layout gives the rectangle of the picture region in each, so that the region can be cut out and
// compared pixel for pixel with a separately drawn view.
class TestFigure : public QObject
{
    Q_OBJECT

private slots:
    void pngRegionIsTheViewDrawnAtItsSize_data();
    void pngRegionIsTheViewDrawnAtItsSize();
    void svgHoldsTicksAsText_data();
    void svgHoldsTicksAsText();
    void pdfRendersAsThePng_data();
    void pdfRendersAsThePng();
    void peaksKeepAHotPixel_data();
    void peaksKeepAHotPixel();
    void peaksChangeNothingWhereNotZoomedOut_data();
    void peaksChangeNothingWhereNotZoomedOut();
    void peaksFromTheImageWindow();
    void converterPeaks();
    void exportFromTheImageWindow_data();
    void exportFromTheImageWindow();
    void exportFailureIsReported();
    void copyPutsTheFigureOnTheClipboard();
    void converterWritesFigures_data();
    void converterWritesFigures();
    void itexconvertDpi();

private:
    // One folder for the whole class, so each test uses file names of its own.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void TestFigure::pngRegionIsTheViewDrawnAtItsSize_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<int>("map");
    QTest::addColumn<double>("dpi");
    // The rows vary what can shift a sample: fractional origins, enlargement, resolution, and a
    // view that reaches past the picture's edges.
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
    // The map travels through the test data as an int and is turned back into its enumeration
    // here.
    const Figure figure = patternFigure(view, ColorMap::Kind(map));
    QString reason;
    const QByteArray bytes = figureBytes(figure, Figure::Png, dpi, &reason);
    QVERIFY2(!bytes.isEmpty(), qPrintable(reason));
    const QImage png = pngOf(bytes);
    const FigureLayout layout = layoutFigure(figure, dpi);
    QCOMPARE(png.size(), layout.size);
    // Drawn from shownPart() rather than from the view, as the region covers only that; for the
    // row reaching beyond the picture the two differ.
    const QImage expected = viewDrawnAt(figure.picture, figure.shownPart(), layout.pictureRect.size(), figure.colours);
    QVERIFY(!expected.isNull());
    QCOMPARE(png.copy(layout.pictureRect), expected);
    // Whole points, at the resolution asked for, with the provenance in its chunks.
    QCOMPARE_EQ(layout.size.width() * 72 % int(dpi), 0);
    QCOMPARE_EQ(layout.size.height() * 72 % int(dpi), 0);
    // Read without pngOf() to look at the resolution and the texts as they are stored in the file.
    QImage read;
    read.loadFromData(bytes, "png");
    // PNG stores whole pixels per metre, so the resolution comes back slightly off: 300 dpi is
    // 11811 per metre, which gives 299.9994. Rounding both sides absorbs that.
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
    // With 400 nm at column 0 and 0.5 nm a column, the 300 columns reach 550 nm: 420 is at column
    // 40 and 540 at column 280. The rows have no calibration and stay in pixels.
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
    // Parsing as XML says nothing about whether it can be drawn, so Qt's SVG renderer has to
    // accept it as well.
    QVERIFY(QSvgRenderer(svg).isValid());
    for (const QString& label : labels)
        QVERIFY2(texts.contains(label), qPrintable(label + " not among " + texts.join(" | ")));
    QVERIFY(texts.contains(figure.title));
    QCOMPARE(title, figure.title);
    QVERIFY2(desc.contains("Source File: /data/run001.img") && desc.contains("Stretch: sqrt"), qPrintable(desc));
    // The part of the picture shown, in the PNG's words.
    const QString shown = pngOf(figureBytes(figure, Figure::Png, 72, &reason)).text("View Rectangle");
    QVERIFY(!shown.isEmpty());
    QVERIFY2(desc.contains("View Rectangle: " + shown), qPrintable(desc));
    // The picture embedded once, not drawn as vectors, and the bar's levels as one strip.
    QCOMPARE(svg.count("<image"), 2);
}

void TestFigure::pdfRendersAsThePng_data()
{
    QTest::addColumn<bool>("peaks");
    QTest::newRow("sampled") << false;
    QTest::newRow("peaks of a hot pixel, zoomed out") << true;
}

void TestFigure::pdfRendersAsThePng()
{
    QFETCH(bool, peaks);
    // Poppler's cairo renderer: it puts an embedded picture drawn at one image pixel a device pixel on the
    // page's pixels unchanged. Its other renderer (pdftoppm's splash) smooths such a picture even unscaled (most
    // pixels one level off, some by 30), which would hide a picture sampled anywhere else.
    const QString pdftocairo = QStandardPaths::findExecutable("pdftocairo");
    // A missing renderer skips the row instead of failing it.
    if (pdftocairo.isEmpty())
        QSKIP("pdftocairo (poppler-utils) is not installed");
    const double dpi = 150;
    Figure figure = patternFigure(QRectF(12.5, 8.25, 120, 80), ColorMap::Cividis);
    const QPoint hotAt(2049, 1537);
    // Replaces the picture and the view but keeps the map, so the same checks run on a view that
    // is zoomed out with peaks on.
    if (peaks) {
        figure.picture = hotPixelPicture(4096, 3072, hotAt, 0, 255);
        figure.view = QRectF(0, 0, 4096, 3072);
        figure.peaks = true;
    }
    QString reason;
    QVERIFY2(writeFigure(path("f.pdf"), figure, Figure::Pdf, dpi, Existing::Replace, &reason), qPrintable(reason));
    QProcess render;
    // With -singlefile poppler adds no page number, so the output is rendered.png.
    render.start(pdftocairo, {"-r", QString::number(dpi), "-png", "-singlefile", path("f.pdf"), path("rendered")});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page = QImage(path("rendered.png")).convertToFormat(QImage::Format_RGB32);
    const FigureLayout layout = layoutFigure(figure, dpi);
    // The page is the figure's whole points, so the rendering has the PNG's pixels.
    QCOMPARE(page.size(), layout.size);
    // With peaks the reference comes from figurePictureRegion(), the figure code's own drawing. It
    // is therefore checked on its own below for the hot pixel, before the PDF is compared with it.
    QImage expected = peaks ? figurePictureRegion(figure, layout.pictureRect.size())
                            : viewDrawnAt(figure.picture, figure.shownPart(), layout.pictureRect.size(), figure.colours);
    QString why;
    if (peaks)
        QVERIFY2(hotPixelShows(expected, figure.shownPart(), hotAt, figure.colours.at(255), &why), qPrintable(why));
    // The rendering is tagged sRGB, as the figure's colours are meant; only the pixels are compared.
    expected.setColorSpace(page.colorSpace());
    // The embedded picture is the PNG's region pixel for pixel, kept lossless (no JPEG), edges included.
    QCOMPARE(page.copy(layout.pictureRect), expected);
    // Returns no bytes when the file can't be opened, so the searches below then fail. They look
    // through the raw file, which works only while the provenance is stored uncompressed.
    const QByteArray pdf = [&] {
        QFile f(path("f.pdf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(pdf.contains("Source File: /data/run001.img"));
    // The part of the picture shown, as the PNG names it: every pixel of which some is in view.
    QCOMPARE(pngOf(figureBytes(figure, Figure::Png, dpi, &reason)).text("View Rectangle"),
             peaks ? QString("0,0,4096,3072") : QString("12,8,121,81"));
    QVERIFY(pdf.contains("View Rectangle: " + (peaks ? QByteArray("0,0,4096,3072") : QByteArray("12,8,121,81"))));
    QVERIFY(pdf.contains("<xmp:CreatorTool>itexviewer test</xmp:CreatorTool>"));
}

void TestFigure::peaksKeepAHotPixel_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<int>("map");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<bool>("reversed");
    // A picture larger than the region at each resolution used below, so that one figure pixel
    // stands for several picture pixels and sampling can miss one of them.
    const QRectF whole(0, 0, 4096, 3072);
    QTest::newRow("whole, grey, 72 dpi") << whole << int(ColorMap::Grey) << 72.0 << false;
    QTest::newRow("whole, magma, 150 dpi") << whole << int(ColorMap::Magma) << 150.0 << false;
    QTest::newRow("whole, viridis, 300 dpi") << whole << int(ColorMap::Viridis) << 300.0 << false;
    QTest::newRow("whole, grey, 600 dpi") << whole << int(ColorMap::Grey) << 600.0 << false;
    QTest::newRow("part at fractions, turbo, 200 dpi") << QRectF(900.25, 600.5, 2600.5, 1900.75)
                                                       << int(ColorMap::Turbo) << 200.0 << false;
    QTest::newRow("reaching beyond, cividis, 100 dpi") << QRectF(-500, -300, 5000, 3700) << int(ColorMap::Cividis)
                                                       << 100.0 << false;
    // A reversed ramp: the highest value has the lowest level, and the peak is that level.
    QTest::newRow("reversed ramp, inferno, 300 dpi") << whole << int(ColorMap::Inferno) << 300.0 << true;
}

void TestFigure::peaksKeepAHotPixel()
{
    QFETCH(QRectF, view);
    QFETCH(int, map);
    QFETCH(double, dpi);
    QFETCH(bool, reversed);
    // The place is chosen so that plain sampling misses it in every row. Another place, view or
    // resolution may put it on a sampled pixel, and the check that the plain figure loses it would
    // then fail.
    const QPoint hotAt(2049, 1537);
    const uchar dark = reversed ? 255 : 0, hot = reversed ? 0 : 255;
    Figure plain = patternFigure(view, ColorMap::Kind(map));
    plain.picture = hotPixelPicture(4096, 3072, hotAt, dark, hot);
    // Swapping the ends reverses the scale, which matches the swapped levels: the hot pixel now
    // has level 0 on a background of 255. Keeping the largest level instead of the highest value
    // would lose it here.
    if (reversed)
        std::swap(plain.scale.minV, plain.scale.maxV);
    Figure peaks = plain;
    peaks.peaks = true;
    // Laid out once for both figures, since peaks must not change the layout; the comparison of
    // everything outside the region confirms this.
    const FigureLayout layout = layoutFigure(plain, dpi);
    // Zoomed out: the region has fewer pixels than the part of the picture it shows.
    QVERIFY(layout.pictureRect.width() < plain.shownPart().width());
    QString reason;
    const QImage plainPng = pngOf(figureBytes(plain, Figure::Png, dpi, &reason));
    QVERIFY2(!plainPng.isNull(), qPrintable(reason));
    const QImage peaksPng = pngOf(figureBytes(peaks, Figure::Png, dpi, &reason));
    QVERIFY2(!peaksPng.isNull(), qPrintable(reason));
    // Indexed by the pixel's level, so for the reversed ramp this is the first colour of the map.
    const QRgb hotColour = plain.colours.at(hot);
    QString why;
    // Without peaks, today's figure: the sampled view, in which the hot pixel is lost.
    QCOMPARE(plainPng.copy(layout.pictureRect),
             viewDrawnAt(plain.picture, plain.shownPart(), layout.pictureRect.size(), plain.colours));
    // Shows that the case is a real one: if sampling kept the pixel, the check with peaks would
    // prove nothing.
    QVERIFY2(!hotPixelShows(plainPng.copy(layout.pictureRect), plain.shownPart(), hotAt, hotColour, &why), qPrintable(why));
    // With peaks it shows where it lies, and the rest of the region stays dark.
    const QImage region = peaksPng.copy(layout.pictureRect);
    QVERIFY2(hotPixelShows(region, peaks.shownPart(), hotAt, hotColour, &why), qPrintable(why));
    // Hot and dark pixels together make up the whole region, so there is no blended colour between
    // them and no white margin. The product is computed as qsizetype to have the type of the
    // counts, which QCOMPARE requires.
    QCOMPARE(pixelsOf(region, hotColour).size() + pixelsOf(region, plain.colours.at(dark)).size(),
             qsizetype(region.width()) * region.height());
    // Only the region differs: axes, bar and title are the plain figure's.
    QImage outside = peaksPng;
    // Puts the plain region over the one with peaks; whatever still differs lies outside it. The
    // temporary painter ends with this statement, before the image is compared.
    QPainter(&outside).drawImage(layout.pictureRect.topLeft(), plainPng.copy(layout.pictureRect));
    QCOMPARE(outside, plainPng);
    // The SVG embeds the same region.
    const QByteArray svg = figureBytes(peaks, Figure::Svg, dpi, &reason);
    QVERIFY2(!svg.isEmpty(), qPrintable(reason));
    // The picture in the SVG has the PNG's pixel size at the same dpi, so the two can be compared
    // without scaling.
    QCOMPARE(svgPicture(svg), region);
}

void TestFigure::peaksChangeNothingWhereNotZoomedOut_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<double>("dpi");
    // 300 × 200 pixels: at 300 dpi about 1,600 figure pixels across, at 72 dpi about 330.
    QTest::newRow("whole picture, 300 dpi") << QRectF(0, 0, 300, 200) << 300.0;
    QTest::newRow("whole picture, 72 dpi") << QRectF(0, 0, 300, 200) << 72.0;
    QTest::newRow("zoomed in at fractions, 96 dpi") << QRectF(10.25, 20.5, 147.5, 91.25) << 96.0;
    QTest::newRow("reaching beyond the picture, 150 dpi") << QRectF(-30, -12.5, 400, 260) << 150.0;
}

void TestFigure::peaksChangeNothingWhereNotZoomedOut()
{
    QFETCH(QRectF, view);
    QFETCH(double, dpi);
    Figure plain = patternFigure(view, ColorMap::Magma);
    Figure peaks = plain;
    peaks.peaks = true;
    const FigureLayout layout = layoutFigure(plain, dpi);
    // Makes sure each row is what its name says. A change in the layout that made the region
    // smaller than the part shown would fail here, rather than further down with a less clear
    // message.
    QVERIFY(layout.pictureRect.width() >= plain.shownPart().width());
    QVERIFY(layout.pictureRect.height() >= plain.shownPart().height());
    for (const Figure::Format format : {Figure::Png, Figure::Svg}) {
        QString reason;
        const QByteArray bytes = figureBytes(plain, format, dpi, &reason);
        QVERIFY2(!bytes.isEmpty(), qPrintable(reason));
        // Compares whole files, not only pixels: where peaks have no effect the provenance must
        // not mention them either.
        QCOMPARE(figureBytes(peaks, format, dpi, &reason), bytes);
    }
}

void TestFigure::peaksFromTheImageWindow()
{
    // Destroyed when the test returns, also when a check fails early; sel belongs to it and must
    // not be used after that.
    const std::unique_ptr<Body> body(new Body);
    auto* sel = body->findChild<SelectAImgFile*>("SelImgFile");
    QVERIFY(sel);
    const int w = 2400, h = 1800;
    const QPoint hotAt(1201, 901);
    // Background 100 and one pixel of 4000, so with the range of the data in use the hot pixel
    // gets the top level, 255. This is confirmed below before the figure is exported.
    QVector<quint16> words(w * h, 100);
    words[hotAt.y() * w + hotAt.x()] = 4000;
    emit sel->fileDialog.fileSelected(ItexFile::picture(w, h, words).write(path("hot.img")));
    QVERIFY(!sel->imgWindow.image.isNull());
    sel->imgWindow.show();
    sel->imgWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sel->imgWindow));
    sel->imgWindow.MapBox->setCurrentIndex(int(ColorMap::Magma));
    // Peaks are off until the box is ticked.
    QVERIFY(!sel->figureOfView(false).peaks);
    sel->imgWindow.PeaksCB->setChecked(true);
    // Taken before the export with the same settings, so its layout and region can be compared
    // with the file.
    const Figure figure = sel->figureOfView(false);
    QVERIFY(figure.peaks);
    const QRgb hotColour = figure.colours.at(255);
    QCOMPARE(int(figure.picture.constScanLine(hotAt.y())[hotAt.x()]), 255);
    // Follows the whole path of the command: the shortcut opens the figure dialog, accepting that
    // opens the file dialog, and accepting the file dialog writes the figure.
    QTest::keyClick(&sel->imgWindow, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(sel->figureDialog.isVisible());
    // Index 1 is PNG, as in the rows of exportFromTheImageWindow().
    sel->figureDialog.FormatBox->setCurrentIndex(1);
    sel->figureDialog.DpiBox->setValue(100);
    sel->figureDialog.accept();
    QVERIFY(sel->figureFileDialog.isVisible());
    sel->figureFileDialog.selectFile(path("hot.png"));
    // QFileDialog keeps accept() protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(&sel->figureFileDialog, "accept");
    const QImage png = QImage(path("hot.png")).convertToFormat(QImage::Format_RGB32);
    const FigureLayout layout = layoutFigure(figure, 100);
    QCOMPARE(png.size(), layout.size);
    QVERIFY(layout.pictureRect.width() < figure.shownPart().width());
    const QImage region = png.copy(layout.pictureRect);
    QString why;
    QVERIFY2(hotPixelShows(region, figure.shownPart(), hotAt, hotColour, &why), qPrintable(why));
    QCOMPARE(region, figurePictureRegion(figure, layout.pictureRect.size()));
    // The clipboard's figure is the same one.
    QGuiApplication::clipboard()->clear();
    sel->figureDialog.DpiBox->setValue(100);
    QTest::keyClick(&sel->imgWindow, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32).copy(layout.pictureRect), region);
    // Unticked, the figure is the sampled view again, without the hot pixel.
    sel->imgWindow.PeaksCB->setChecked(false);
    const Figure plain = sel->figureOfView(false);
    QVERIFY(!plain.peaks);
    const QImage plainRegion = figurePictureRegion(plain, layout.pictureRect.size());
    QCOMPARE(plainRegion, viewDrawnAt(plain.picture, plain.shownPart(), layout.pictureRect.size(), plain.colours));
    QVERIFY2(!hotPixelShows(plainRegion, plain.shownPart(), hotAt, hotColour, &why), qPrintable(why));
}

void TestFigure::converterPeaks()
{
    // The picture is wider than its region at 72 dpi, so the hot pixel is lost without peaks, as
    // the loop's first pass expects.
    const int w = 1500, h = 1000;
    const QPoint hotAt(751, 499);
    QVector<quint16> words(w * h, 10);
    words[hotAt.y() * w + hotAt.x()] = 900;
    const QString input = ItexFile::picture(w, h, words).write(path("conv-hot.img"));
    const QRectF whole(0, 0, w, h);
    // Each pass writes to its own folder, because the output is named after the input and would
    // otherwise have the same path twice.
    for (const bool peaks : {false, true}) {
        QDir().mkpath(path(peaks ? "with" : "without"));
        QProcess convert;
        QStringList args{"--format", "figure-png", "--dpi", "72", "--out", path(peaks ? "with" : "without"), input};
        if (peaks)
            args.prepend("--peaks");
        convert.start(ITEXCONVERT_PATH, args);
        QVERIFY(convert.waitForFinished(60000));
        QCOMPARE(convert.exitCode(), 0);
        const QImage png = QImage(path(peaks ? "with/conv-hot.png" : "without/conv-hot.png")).convertToFormat(QImage::Format_RGB32);
        // Only a stand in for the layout: the picture is never filled, as just its size, the view
        // and the scale are used to find the region.
        Figure figure;
        figure.picture = QImage(w, h, QImage::Format_Grayscale8);
        figure.view = whole;
        // The converter's scale: the data's range, whose ticks the layout makes room for.
        figure.scale.minV = 10;
        figure.scale.maxV = 900;
        const FigureLayout layout = layoutFigure(figure, 72);
        QCOMPARE(png.size(), layout.size);
        QString why;
        // Checks both directions: the pixel has to show with --peaks and must not show without it.
        // White is the top of the grey map, the colour of 900 on a scale of 10 to 900.
        QCOMPARE(hotPixelShows(png.copy(layout.pictureRect), whole, hotAt, qRgb(255, 255, 255), &why), peaks);
    }
    QProcess refused;
    // The option with a format it doesn't apply to ends the program with code 2 and a message
    // naming the option, rather than being ignored.
    refused.start(ITEXCONVERT_PATH, {"--format", "png8", "--peaks", input});
    QVERIFY(refused.waitForFinished(60000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("--peaks is for the figure formats only"));
}

void TestFigure::exportFromTheImageWindow_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    // In the first and last row the chosen format supplies the suffix; in the middle one format 0
    // leaves the decision to the suffix that was typed.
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
    // Scatters the values over 0 to 3999, so that a view shifted by a pixel gives another image.
    // The largest product, 19199 × 7919, still fits in an int.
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
    // Panning can take the view past the picture's edge, and the figure shows only the part that
    // lies on the picture. The width check confirms that the zoom took effect.
    const QRectF inView = sel->imgWindow.viewRect.intersected(QRectF(0, 0, 160, 120));
    QVERIFY(inView.width() < 100);
    QTest::keyClick(&sel->imgWindow, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(sel->figureDialog.isVisible());
    sel->figureDialog.FormatBox->setCurrentIndex(format);
    sel->figureDialog.DpiBox->setValue(100);
    sel->figureDialog.accept();
    QVERIFY(sel->figureFileDialog.isVisible());
    // A file already there could make the save dialog ask before replacing it, and could also pass
    // for the one written now.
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
        // The provenance names the file by its absolute path.
        QCOMPARE(read.text("Source File"), QFileInfo(path("run1.img")).absoluteFilePath());
    } else {
        QFile f(path(written));
        // For SVG and PDF only the source's name is looked for; their drawing is compared in other
        // tests.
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
    // Has to be announced before the signal is emitted. Each call covers one message, so it is
    // repeated for the second failure, and the test fails if the message doesn't come.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can not save the figure"));
    // Emitting the signal goes straight to the saving step without opening the dialog. The folder
    // doesn't exist, so the file can't be created.
    emit sel->figureFileDialog.fileSelected(path("no-such-folder/fig.png"));
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().startsWith("Can not write " + path("no-such-folder/fig.png")),
             qPrintable(failed.at(0).at(0).toString()));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can not save the figure"));
    // The folder exists this time, so only the suffix can be the reason; no file may be left
    // behind.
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
    // The copy command takes its resolution from the figure dialog's box, although the dialog is
    // not opened here.
    sel->figureDialog.DpiBox->setValue(120);
    QTest::keyClick(&sel->imgWindow, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), layoutFigure(sel->figureOfView(false), 120).size);
    const FigureLayout layout = layoutFigure(sel->figureOfView(false), 120);
    const Figure figure = sel->figureOfView(false);
    // The clipboard's image may come back in another format, so it is converted before the pixels
    // are compared.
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
    // A folder for each format keeps the calibration written below and the output apart from those
    // of the other rows.
    QDir().mkpath(path(format));
    const QString input = ItexFile::picture(120, 90).write(path(format + "/run.img"));
    FolderCalibration axes;
    axes.columns = AxisCalibration::linear("mm", 0, 0.25);
    QString reason;
    // Written before the conversion, which picks it up from the input's folder; the converter
    // itself is given no axes. The SVG's "x (mm)" shows that it was read.
    QVERIFY(axes.write(path(format), &reason));
    Converter converter;
    QVERIFY(Converter::parseFormat(format, &converter.format));
    QVERIFY(converter.isFigure());
    converter.map.kind = ColorMap::Viridis;
    converter.stretch = ColorScale::Log;
    converter.software = "itexconvert test";
    converter.dpi = 72;
    const QString output = converter.outputPath(input);
    // Dropping the seven characters of "figure-" leaves the expected suffix, for example png.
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
        // The range is taken first because the rendering uses it, together with the stretch set on
        // the next line.
        loaded.img->getRange(&figure.scale.minV, &figure.scale.maxV);
        figure.scale.stretch = ColorScale::Log;
        loaded.img->renderPixels(&figure.picture, figure.scale);
        figure.view = QRectF(0, 0, 120, 90);
        figure.axes = axes;
        // The axes and the scale take part in the layout, since their labels need room; without
        // them the region would be looked for in the wrong place.
        const FigureLayout layout = layoutFigure(figure, 72);
        const QImage png = pngOf(bytes);
        QCOMPARE(png.size(), layout.size);
        // The colours are handed over separately, so the map of the figure above can stay at its
        // default.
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
        // At 0.25 mm a column the 120 columns span 30 mm, and 25 mm is the tick at column 100.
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
    // The output folder is not made beforehand, so the program has to create it.
    convert.start(ITEXCONVERT_PATH, {"--format", "figure-png", "--dpi", "150", "--out", path("dpi"), input});
    QVERIFY(convert.waitForFinished(60000));
    QCOMPARE(convert.exitCode(), 0);
    // A successful run has to be silent on standard error, so a warning fails the test as well.
    QCOMPARE(convert.readAllStandardError(), QByteArray());
    const QImage written(path("dpi/dpi.png"));
    // std::lround() returns a long and QCOMPARE needs equal types, hence 150L.
    QCOMPARE(std::lround(written.dotsPerMeterX() * 0.0254), 150L);
    QProcess refused;
    // As with --peaks, the option is refused for a plain image format.
    refused.start(ITEXCONVERT_PATH, {"--format", "png8", "--dpi", "150", input});
    QVERIFY(refused.waitForFinished(60000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("--dpi is for the figure formats only"));
}

QTEST_MAIN(TestFigure)
#include "tst_figure.moc"
