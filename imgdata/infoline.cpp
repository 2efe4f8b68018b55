#include "infoline.h"

#include "axiscalibration.h"
#include "imgdata.h"
#include "imgdataitex.h"

#include <QFileInfo>

QList<InfoLine> infoLines(const QString& path, ImgData* img, const QString& reason)
{
    QList<InfoLine> lines;
    lines.append({InfoLine::Heading, QString("File Name\t :\t %1").arg(path)});
    if (!img) {
        if (!reason.isEmpty())
            lines.append({InfoLine::Refusal, "Not loaded: " + reason});
        return lines;
    }
    // The size is that of the image's own file, which is the chosen one whenever it loaded.
    lines.append({InfoLine::Heading, QString("File Size\t :\t %1").arg(QFileInfo(img->fileName).size())});
    // How many pictures the file holds, where that is more than one or less than its header claims.
    const int held = img->pictureCount();
    const auto* itex = dynamic_cast<const ImgDataITEX*>(img);
    const int counted = itex ? itex->countedPictures() : 0;
    if (held < counted)
        lines.append({InfoLine::Heading, QString("Pictures in file: %1 of the %2 that the header counts").arg(held).arg(counted)});
    else if (held > 1)
        lines.append({InfoLine::Heading, QString("Pictures in file: %1").arg(held)});
    // The calibrated axes of the file's folder, when it has them; a calibration that cannot be used is said.
    FolderCalibration axes;
    QString axesError;
    if (!FolderCalibration::read(QFileInfo(img->fileName).absolutePath(), &axes, &axesError))
        lines.append({InfoLine::Refusal, "Axes\t :\t not used: " + axesError});
    else if (axes.isSet())
        lines.append({InfoLine::Heading, axes.listingLine()});
    const QStringList list = img->properties();
    for (const QString& line : list) {
        const qsizetype p = line.indexOf(u'=');
        if (p < 0)
            lines.append({InfoLine::Title, line});
        else
            lines.append({InfoLine::Property, "\t" + line.left(p) + "\t" + line.mid(p + 1)});
    }
    return lines;
}
