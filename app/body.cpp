#include "body.h"

#include "imgdata.h"
#include "infoline.h"

#include <QCloseEvent>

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
    // A choice that did not load must not show the size and properties of the image held before.
    ImgData* img = SelImgFile->imgData;
    if (!img || !SelImgFile->lastChoiceLoaded || img->fileName != filePath)
        img = nullptr;
    // Paths and header texts are shown as text, never taken as markup.
    for (const InfoLine& line : infoLines(filePath, img)) {
        switch (line.kind) {
        case InfoLine::Heading:
            putHtmlLine(line.text.toHtmlEscaped());
            break;
        case InfoLine::Title:
        case InfoLine::Refusal:
            putHtml(fontTag("#ff0000") + line.text.toHtmlEscaped() + fontTag(""));
            break;
        case InfoLine::Property:
            putText(line.text);
            break;
        }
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
