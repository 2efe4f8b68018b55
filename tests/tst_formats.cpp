// The table of image formats: an entry added (a made-up format) is recognised, loaded, named,
// offered by the file dialog and stepped through, with nothing else changed; gone with its entry.

#include "framefiles.h"
#include "imageformat.h"
#include "imgdata.h"
#include "infowriter.h"
#include "itexwriter.h"
#include "messagelog.h"
#include "selectafile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString quoted(const QString& path)
{
    return "\"" + path + "\"";
}

// A format that holds one row of two values after its signature.
class FakeImgData : public ImgData
{
public:
    bool readHeader(const QString&, int* width, int* height) override
    {
        *width = 2;
        *height = 1;
        return true;
    }
    bool readData() override { return true; }
    double* readRow(int, double* buffer) override
    {
        buffer[0] = 7;
        buffer[1] = 9;
        return buffer;
    }
    double* readColumn(int column, double* buffer) override
    {
        buffer[0] = column == 0 ? 7 : 9;
        return buffer;
    }
};

ImageFormat fakeFormat()
{
    ImageFormat format;
    format.name = "FAKE";
    format.probeBytes = 4;
    format.probe = [](const QByteArray& start) { return start.startsWith("FAKE"); };
    format.create = [] { return new FakeImgData; };
    format.suffixes = {".fake"};
    format.filterLabel = "Fake file";
    format.series = true;
    return format;
}

const QStringList builtInFilters{"Img file (*.img *.his)", "Tiff file (*.tif *.tiff)"};

} // namespace

class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void addedFormatIsOffered();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestFormats::addedFormatIsOffered()
{
    QVERIFY(dir.isValid());
    const QString first = ItexFile::picture(2, 2).write(path("run1.img"));
    const QString fake = ItexFile::writeBytes(path("run2.fake"), "FAKE and more");
    const QString last = ItexFile::picture(2, 2).write(path("run3.img"));
    const QString tiff = ItexFile::writeBytes(path("run2.tif"), "II*\x00");
    const QString missing = path("missing.fake");
    {
        const AddedImageFormat added(fakeFormat());
        QVERIFY(added.type() > 2);

        // Detection and loading: the new code, the old ones as they were.
        QCOMPARE(detectFileType(fake), added.type());
        QCOMPARE(detectFileType(first), 0);
        QCOMPARE(detectFileType(tiff), 1);
        const LoadResult loaded = loadImgFile(fake);
        QVERIFY(loaded.img);
        QCOMPARE(loaded.img->fileType(), added.type());
        QCOMPARE(loaded.img->readRow(0, loaded.img->rowBuffer)[1], 9.0);
        {
            // A later entry never takes the files of an earlier one, even when its probe takes anything.
            ImageFormat any = fakeFormat();
            any.name = "ANY";
            any.probe = [](const QByteArray&) { return true; };
            const AddedImageFormat greedy(any);
            QCOMPARE(detectFileType(first), 0);
            QCOMPARE(detectFileType(tiff), 1);
            QCOMPARE(detectFileType(fake), added.type());
            QCOMPARE(detectFileType(ItexFile::writeBytes(path("notes.txt"), "some text")), greedy.type());
        }
        {
            // Its line for a file that cannot be opened comes first, being the last in the table.
            MessageLog log;
            QCOMPARE(detectFileType(missing), 2);
            QCOMPARE(log.lines, (QStringList{"Check File Type (FAKE):: Can not open " + quoted(missing),
                                             "Check File Type (TIFF):: Can not open " + quoted(missing),
                                             "Check File Type (ITEX):: Can not open " + quoted(missing),
                                             "Unknown file type :  " + quoted(missing)}));
        }

        // itexinfo names its type.
        InfoWriter writer;
        writer.json = true;
        QByteArray text;
        QString reason;
        QVERIFY2(writer.describe(fake, &text, &reason), qPrintable(reason));
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        QCOMPARE(object["type"].toString(), QString("FAKE"));
        QCOMPARE(object["width"].toInt(), 2);

        // The dialog offers it before "Any file".
        SelectAFile panel;
        QCOMPARE(panel.fileDialog.nameFilters(), (builtInFilters + QStringList{"Fake file (*.fake)", "Any file (* *.*)"}));

        // Page Down and Up come to it in its place in the series; the TIFF is no frame.
        QCOMPARE(neighbourFrame(first, 1), fake);
        QCOMPARE(neighbourFrame(fake, 1), last);
        QCOMPARE(neighbourFrame(last, -1), fake);
    }
    // Without its entry the file is not recognised, offered or stepped onto.
    MessageLog log;
    QCOMPARE(detectFileType(fake), 2);
    QCOMPARE(log.lines, QStringList{"Unknown file type :  " + quoted(fake)});
    SelectAFile panel;
    QCOMPARE(panel.fileDialog.nameFilters(), (builtInFilters + QStringList{"Any file (* *.*)"}));
    QCOMPARE(neighbourFrame(first, 1), last);
}

QTEST_MAIN(TestFormats)
#include "tst_formats.moc"
