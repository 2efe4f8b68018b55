#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <memory>

class QFile;

// What an ITEX header text says: its items and the picture size and exposure time they give.
struct ItexHeaderText
{
    QStringList items;          // every item before a separating comma, as read
    int width = 0;              // the size in force: the text's, else the source area's, else the fixed words'
    int height = 0;
    bool exposureGiven = false; // the text names an exposure time
    double exposureTime = 0.0;
    bool complete = true;       // the file held the whole text
};

// Reads a header text of textLength bytes, of which the file held bytes; word2 and word3 are the
// fixed header's size words. A text cut short gives the size 0 x 0.
ItexHeaderText readItexHeaderText(const QByteArray& bytes, int textLength, int word2, int word3);

// Where one picture of an ITEX file lies.
struct ItexPictureSpot
{
    qint64 header = 0; // offset of its fixed header
    int textLength = 0;
    int width = 0;
    int height = 0;
    qint64 dataOffset() const { return header + 64 + textLength; }
    qint64 end() const { return dataOffset() + qint64(width) * height * 2; }
    bool operator==(const ItexPictureSpot& o) const
    {
        return header == o.header && textLength == o.textLength && width == o.width && height == o.height;
    }
};

// The pictures of one ITEX file, found by reading only their fixed headers and header texts. The first
// picture is the file's first header when that gives a usable size and text, whether or not its pixels
// fit; a later one only where the pixels of the one before end inside the file and are followed by a
// fixed header starting "IM" whose text and pixels fit in the file. Whatever follows the last one is
// no picture. "Image Numbers" (word 7 of the first header) is kept as the count the file claims.
struct ItexIndex
{
    QVector<ItexPictureSpot> pictures;
    int counted = 0; // word 7 of the first fixed header
    // The file indexed: it is the same file while these hold.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    // The fixed header and text of the last picture, by which a grown file shows that it kept them.
    QByteArray lastHeader;

    int count() const { return int(pictures.size()); }
};

// The index of the file open in file (read unbuffered, its position moved). An index made before for the
// same unchanged file (device, inode, size, modification time) is handed out again without reading; a file
// that only grew since (the last picture's headers still as they were) is indexed on from where the index
// ended, without reading the earlier headers again. Null when the file cannot be examined.
// With first, the caller has read the first picture's headers already and they are not read again.
std::shared_ptr<const ItexIndex> itexIndex(QFile* file, const ItexPictureSpot* first = nullptr);

// How the file open in file stands to an index made of it before: Same (unchanged), Grown (the same file,
// longer, its earlier pictures kept: *grown is its index, possibly with no more pictures when the next is not
// whole yet) or Changed (another content: it is to be read again).
enum class ItexGrowth { Same, Grown, Changed };
ItexGrowth itexGrowth(QFile* file, const std::shared_ptr<const ItexIndex>& before,
                      std::shared_ptr<const ItexIndex>* grown);

// The indexes kept for files seen lately; emptied for a test that counts the reads.
void forgetItexIndexes();
// How many fixed headers the indexing has read so far in this process (for the tests).
qint64 itexHeadersRead();
