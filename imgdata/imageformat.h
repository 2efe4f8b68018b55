#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ImgData;
class QFile;

// One kind of image file the program reads: how its files are recognised and read, and how the
// file dialog and the frame stepping know them by name. Type detection, createImgData, the info
// writer, the dialog's filters and the stepping all go through the table of these.
struct ImageFormat
{
    int type = 2;         // the code detectFileType gives its files (0 ITEX, 1 TIFF; 2 means none)
    QString name;         // "ITEX": the info writer's type, and the detection's line for an unopened file
    int probeBytes = 0;   // how many of the file's first bytes the probe looks at
    // Whether the file's first bytes (fewer than probeBytes when the file is shorter) are of this format.
    std::function<bool(const QByteArray& start)> probe;
    std::function<ImgData*()> create; // a new, empty reader of the format
    QStringList suffixes; // with the dot (".img"), matched in any case
    QString filterLabel;  // "Img file": the dialog's filter "Img file (*.img *.his)"
    bool series = false;  // its files are frames of a series: Page Down and Up step through them

    QString nameFilter() const;
    bool hasSuffix(const QString& fileName) const;
    // "Check File Type (ITEX):: Can not open": the detection's text for a file it cannot open.
    QString notOpenedText() const;
};

// The formats in the order of their codes, which is the order of the dialog's filters.
const std::vector<ImageFormat>& imageFormats();
// The format of a type code; null for 2 and every code without one.
const ImageFormat* imageFormat(int type);
// The file dialog's filters of the formats, in the table's order.
QStringList imageNameFilters();

// The first bytes of a file, read once for every format's probe.
struct FileStart
{
    bool opened = false; // false: the file could not be opened (or is no regular file)
    QByteArray bytes;
};
// Opens path as a regular file and reads as many bytes as the probes look at, and at least atLeast.
FileStart readFileStart(const QString& path, int atLeast = 0);
// The same from a file the caller has opened (null or closed: it could not be opened), read from
// where it stands.
FileStart readFileStart(QFile* file, int atLeast = 0);

// Adds a format to the table for as long as it lives, under the first free code after 2 (a hook for
// tests). The table is not guarded: add formats only while no other thread reads files.
class AddedImageFormat
{
public:
    explicit AddedImageFormat(ImageFormat format);
    ~AddedImageFormat();
    int type() const { return code; }

private:
    int code = 2;

    AddedImageFormat(const AddedImageFormat&) = delete;
    AddedImageFormat& operator=(const AddedImageFormat&) = delete;
};
