#include "body.h"

#include "imgdata.h"

#include <QCloseEvent>
#include <QFileInfo>

Body::Body(QWidget* parent)
    : QFrame(parent)
{
    setupUi(this);
    connect(SelImgFile, &SelectAFile::fileSelected, this, &Body::fileSelected);
}

void Body::closeEvent(QCloseEvent* event)
{
    // The image window and the file dialogs are windows of their own; the program
    // ends with the main window.
    SelImgFile->imgWindow.close();
    SelImgFile->fileDialog.close();
    SelImgFile->saveDialog.close();
    QFrame::closeEvent(event);
}

void Body::fileSelected(QString filePath)
{
    // Paths and header texts are shown as text, never taken as markup.
    putHtmlLine(QString("File Name\t :\t %1").arg(filePath.toHtmlEscaped()));
    const ImgData* img = SelImgFile->imgData;
    // A choice that did not load must not show the size and properties of the image held before.
    if (!img || !SelImgFile->lastChoiceLoaded || img->fileName != filePath)
        return;
    putHtmlLine(QString("File Size\t :\t %1").arg(QFileInfo(img->fileName).size()));
    const QStringList list = SelImgFile->imgData->properties();
    for (const QString& line : list) {
        const qsizetype p = line.indexOf(u'=');
        if (p < 0)
            putHtml(fontTag("#ff0000") + line.toHtmlEscaped() + fontTag(""));
        else
            putText("\t" + line.left(p) + "\t" + line.mid(p + 1));
    }
}

void Body::putHtmlLine(QString text)
{
    putHtml(text + "<br>");
}

void Body::putHtml(QString text)
{
    InfoDisp->insertHtml(text + "\n");
}

void Body::putText(QString text)
{
    InfoDisp->insertPlainText(text + "\n");
}

QString Body::fontTag(QString color)
{
    if (color.isEmpty())
        return "</font>";
    return QString("<font color=\"%1\">").arg(color);
}
