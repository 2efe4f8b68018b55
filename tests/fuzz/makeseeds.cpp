// Writes the fuzzers' seed inputs: valid pictures of several sizes, each header
// rule and each failure the readers know, configuration lines and style sheets.

#include "floatfiles.h"
#include "itexwriter.h"
#include "tiffwriter.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>
#include <QDir>
#include <QFile>

namespace {

// Missing parent folders are made on the way, so callers need not prepare them, and a file of the
// same name is replaced.
void put(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(dir);
    ItexFile::writeBytes(dir + "/" + name, bytes);
}

// Matches how the helpers fuzzer splits its input: the first eight bytes are copied into a double
// in the machine's own byte order, and the rest is text.
QByteArray withFactor(double factor, const QByteArray& text)
{
    return QByteArray(reinterpret_cast<const char*>(&factor), sizeof factor) + text;
}

} // namespace

// Fills one folder per fuzzer under the root given as first argument; without that argument it
// returns 2 before writing anything.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString images = root + "/imagefile";
    const QString text = root + "/text";
    const QString helpers = root + "/helpers";

    for (int n : {1, 2, 7, 16})
        put(images, QString("square%1.img").arg(n), ItexFile::picture(n, n).bytes());
    put(images, "wide.img", ItexFile::picture(40, 3).bytes());
    // Several pictures in one file: as counted, fewer and more than counted, of different sizes, cut
    // inside the third, with bytes after the last that are no picture.
    put(images, "series3.img", ItexSeries::of(3, 4, 3).bytes());
    {
        // One series is altered step by step, so each file also carries the changes made before
        // it: the count of 2 set for series-more stays in all that follow.
        ItexSeries s = ItexSeries::of(5, 2, 2);
        s.counted = 9;
        put(images, "series-fewer.img", s.bytes());
        s.counted = 2;
        put(images, "series-more.img", s.bytes());
        s.pictures[1] = ItexFile::picture(3, 1);
        s.pictures[3] = ItexFile::picture(1, 4);
        put(images, "series-sizes.img", s.bytes());
        // The fixed header takes 64 bytes, so the cut leaves six bytes of the third picture's
        // text. offsetOf adds up the current sizes, so it has to come after the replacements
        // above.
        s.truncateAt = s.offsetOf(2) + 70;
        put(images, "series-cut.img", s.bytes());
        // Lifts the cut again; otherwise it would drop the trailing bytes as well.
        s.truncateAt = -1;
        s.trailing = "IM not a picture";
        put(images, "series-trailing.img", s.bytes());
    }
    // The largest inputs the runs allow: a 256 × 256 picture behind a header text of 4 KB.
    QByteArray items;
    // The quoted notes hold a comma that does not separate items, and i % 3 makes the exposure
    // keys 0 to 2 come back with new values.
    for (int i = 0; items.size() < 4000; ++i)
        items += "Note" + QByteArray::number(i) + "=\"a, b\",Prop_ExposureTime" + QByteArray::number(i % 3) + "=0."
            + QByteArray::number(i) + ",";
    QVector<quint16> ramp(256 * 256);
    // Wraps at 65536: pixel 1771 is 65527 and pixel 1772 is 28.
    for (int i = 0; i < ramp.size(); ++i)
        ramp[i] = quint16(i * 37);
    put(images, "large.img", ItexFile::picture(256, 256, ramp, items).bytes());
    put(images, "largetext.img", ItexFile::picture(16, 16, {}, items).bytes());
    put(images, "fullrange.img", ItexFile::picture(3, 1, {0, 65535, 32768}).bytes());

    ItexFile words = ItexFile::picture(3, 2);
    // Replacing the text removes the size keys, so the size stands only in words 2 and 3.
    words.text = "Comment=size from the fixed words,";
    put(images, "fixedwords.img", words.bytes());
    ItexFile area = ItexFile::picture(5, 3);
    // The differences 15 - 10 and 23 - 20 give the 5 × 3 of the picture.
    area.text = "areSource=\"10,20,15,23\",";
    put(images, "area.img", area.bytes());
    ItexFile exposure = ItexFile::picture(2, 2, {}, "Prop_ExposureTime1=0.1,Prop_ExposureTime2=0.2,Note=\"a,b\",tail");
    put(images, "exposure.img", exposure.bytes());
    ItexFile prefixOnly = ItexFile::picture(2, 2);
    // Both size keys are present but without a number, while words 2 and 3 still say 2 × 2.
    prefixOnly.text = "Prop_ImageWidth=,Prop_ImageHeight=abc,";
    put(images, "prefixonly.img", prefixOnly.bytes());
    ItexFile zeroText = ItexFile::picture(2, 2);
    zeroText.text.clear();
    put(images, "zerotext.img", zeroText.bytes());
    ItexFile longText = ItexFile::picture(2, 2);
    // The length word claims 4000 bytes of text in a file of 109: 64 of header, 37 of text and 8
    // of pixels.
    longText.textLength = 4000;
    put(images, "longtext.img", longText.bytes());
    ItexFile huge;
    // Declares 65535 × 65535 pixels and stores none.
    huge.words[2] = huge.words[3] = 65535;
    huge.text = "x,";
    put(images, "hugewords.img", huge.bytes());
    ItexFile wide = ItexFile::picture(1, 1);
    // The width is the largest signed 32-bit value, so multiplying it by the height of 2 overflows
    // an int; one pixel is stored.
    wide.text = "Prop_ImageWidth=2147483647,Prop_ImageHeight=2,";
    put(images, "hugewidth.img", wide.bytes());
    ItexFile shortPixels = ItexFile::picture(4, 4);
    // Ends seven bytes into the 32 of pixel data, in the middle of the fourth pixel.
    shortPixels.truncateAt = 64 + shortPixels.text.size() + 7;
    put(images, "shortpixels.img", shortPixels.bytes());
    ItexFile shortHeader = ItexFile::picture(4, 4);
    // Ends inside the fixed header, after 6 of its 32 words.
    shortHeader.truncateAt = 12;
    put(images, "shortheader.img", shortHeader.bytes());
    put(images, "tiny.img", "IM");
    // The length is given because the bytes include a zero, at which a plain string conversion
    // would stop.
    put(images, "tiff.tif", QByteArray("II*\0", 4));
    // TIFFs with pixels: grey pages of both depths through Qt's writer, several pages of different
    // sizes and kinds in one file, and a colour page, which is refused.
    const QString tiffs = root + "/tiffs";
    QDir().mkpath(tiffs);
    // The image is written to a scratch file and read back as bytes; if that file can not be
    // opened, the result is empty.
    auto qtBytes = [&tiffs](const QString& name, const QImage& image) {
        QFile file(TiffFile::writeQt(tiffs + "/" + name, image));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVector<quint16> grey(16 * 8);
    for (int i = 0; i < grey.size(); ++i)
        grey[i] = quint16(i * 517);
    grey[0] = 0;
    grey[1] = 65535;
    put(images, "grey16.tif", qtBytes("grey16.tif", TiffFile::grey(16, 8, 16, grey)));
    // Keeps the low byte, so 65535 becomes 255; the 16-bit page has to be written before this.
    for (quint16& v : grey)
        v &= 0xff;
    put(images, "grey8.tif", qtBytes("grey8.tif", TiffFile::grey(16, 8, 8, grey)));
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(qRgb(1, 2, 3));
    put(images, "colour.tif", qtBytes("colour.tif", colour));
    put(images, "pages.tif",
        TiffFile::pages({{3, 2, 16, 1, {0, 1, 2, 300, 65535, 7}}, {2, 3, 8, 1, {0, 1, 2, 100, 255, 7}},
                         {1, 1, 8, 3, {1, 2, 3}}}));
    // Only after the last use of qtBytes, which writes into this folder.
    QDir(tiffs).removeRecursively();
    put(images, "motorola.tif", QByteArray("MM\0*", 4));
    put(images, "other.bin", "PK\x03\x04");

    // The program's path starts from the same files.
    for (const QString& name : QDir(images).entryList(QDir::Files)) {
        // Copies the folder as it stands now: a picture put there after this loop would not reach
        // app, and files left from an earlier run are copied too.
        QFile file(images + "/" + name);
        if (file.open(QIODevice::ReadOnly))
            put(root + "/app", name, file.readAll());
    }

    put(text, "config.cfg", "Gain 4 # gain factor\nVerbose\nRange 0 100\n\"my key\" 12\nTitle \"a # b\" # note\n\n  # c\nB 2");
    put(text, "quotes.txt", "\"a b\" c ab\" cd a\"b \"unclosed");
    // The literal is split after \0 because the digit 1 right behind it would be read as part of
    // the octal escape.
    static const char args[] = "prog\0-a\0" "1\0-b\0-c\0x\0y\0-n\0-5\0-";
    // Leaves out the literal's closing zero, which would add an empty argument when the text
    // fuzzer splits at zeros.
    put(text, "args.txt", QByteArray(args, sizeof args - 1));
    put(text, "apostrophe.txt", "it's # x\t'q#'#r");

    put(helpers, "sheet.txt", withFactor(0.5, "background-color: rgb(255, 255, 232);"));
    put(helpers, "sheet2.txt", withFactor(1.2, "color: red; background-color: rgb( 1,2"));
    put(helpers, "number.txt", withFactor(-1, "-1234567.891"));
    put(helpers, "continuation.txt", withFactor(3, "a \\ \\"));
    put(helpers, "path.txt", withFactor(0, "/d/run1.frame.img"));

    // Float TIFFs as the stacks write them, with and without provenance, and TIFFs of other kinds.
    const QString floats = root + "/floattiff";
    DerivedPicture picture;
    picture.width = 5;
    picture.height = 3;
    for (int i = 0; i < 15; ++i)
        picture.values.push_back(float(i) / 3 - 2);
    // The float TIFF fuzzer compares with memcmp, under which a NaN can match itself, as it would
    // not with ==.
    picture.values[4] = qQNaN();
    QString reason;
    put(floats, "plain.tif", encodeFloatTiff(picture, &reason));
    picture.provenance = QJsonObject{{"name", "mean of a–b"}, {"operation", "mean"}, {"kappa", 3}};
    put(floats, "provenance.tif", encodeFloatTiff(picture, &reason));
    // Size and values change together, since the number of values has to be width times height;
    // the provenance set above stays.
    picture.width = 1;
    picture.height = 1;
    picture.values = {1.5f};
    put(floats, "one.tif", encodeFloatTiff(picture, &reason));
    put(floats, "grey16.tif", TiffFile::pages({{3, 2, 16, 1, {0, 1, 2, 300, 65535, 7}}}));
    return 0;
}
