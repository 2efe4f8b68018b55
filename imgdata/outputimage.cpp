// Pictures encoded by Qt's image writers on their way to writeWholeFile: the part of the output files
// that needs Qt Gui.
#include "outputfile.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

bool writeImageFile(const QString& path, const QImage& image, const QByteArray& format, int quality,
                    Existing existing, QString* reason)
{
    // Encoded in memory first, where nothing can fail but the encoder, whose result is checked.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        *reason = "Can not write " + path + ": " + writer.errorString();
        return false;
    }
    buffer.close();
    return writeWholeFile(path, bytes, existing, reason);
}
