#include "body.h"

#include "imgdata.h"
#include "infoline.h"

#include <QCloseEvent>
#include <QScrollBar>
#include <QTextCursor>

Body::Body(QWidget* parent)
    : QFrame(parent)
{
    setupUi(this);
    connect(SelImgFile, &SelectAFile::fileSelected, this, &Body::fileSelected);
    // Files dropped anywhere on this window, the text box included, open as choices.
    SelImgFile->fileDrop.serve(this);
}

void Body::chooseFiles(const QStringList& paths)
{
    SelImgFile->chooseFiles(paths);
}

void Body::closeEvent(QCloseEvent* event)
{
    // The image window and the file dialogs are windows of their own; the program
    // ends with the main window.
    SelImgFile->imgWindow.close();
    SelImgFile->dataWindow.close();
    SelImgFile->fileDialog.close();
    SelImgFile->saveDialog.close();
    QFrame::closeEvent(event);
}

void Body::fileSelected(QString filePath)
{
    const int nameLine = InfoDisp->document()->characterCount() - 1;
    // A choice that did not load must not show the size and properties of the image held before.
    ImgData* img = SelImgFile->imgData;
    if (!img || !SelImgFile->lastChoiceLoaded || img->fileName != filePath)
        img = nullptr;
    // Paths and header texts are shown as text, never taken as markup.
    const QList<InfoLine> lines = infoLines(filePath, img, SelImgFile->failReason);
    // One edit for the whole block: the box lays its text out once, not once per line, which
    // counts when Page Down is held through a series of frames.
    QTextCursor edit(InfoDisp->document());
    edit.beginEditBlock();
    for (const InfoLine& line : lines) {
        switch (line.kind) {
        case InfoLine::Heading:
            if (&line == &lines.first() && line.text.endsWith(filePath)) {
                // Runs of spaces in the path stay as they are in the path field.
                const QString lead = line.text.left(line.text.size() - filePath.size());
                putHtmlLine(lead.toHtmlEscaped() + "<span style=\"white-space:pre-wrap\">"
                            + filePath.toHtmlEscaped() + "</span>");
            } else {
                putHtmlLine(line.text.toHtmlEscaped());
            }
            break;
        case InfoLine::Title:
        case InfoLine::Refusal:
            putRedLine(line.text);
            break;
        case InfoLine::Property:
            putText(line.text);
            break;
        }
    }
    edit.endEditBlock();
    showBlock(nameLine);
}

void Body::putHtmlLine(QString text)
{
    putHtml(text + "<br>");
}

void Body::putRedLine(QString text)
{
    putHtmlLine(fontTag("#ff0000") + text.toHtmlEscaped() + fontTag(""));
}

void Body::putHtml(QString text)
{
    endCursor().insertHtml(text + "\n");
}

void Body::putText(QString text)
{
    endCursor().insertText(text + "\n");
}

QTextCursor Body::endCursor() const
{
    // Lines go to the end whatever the user has clicked or selected; the user's cursor stays where it is.
    QTextCursor cursor(InfoDisp->document());
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

void Body::showBlock(int position)
{
    QTextCursor first(InfoDisp->document());
    first.setPosition(position);
    QTextCursor last(InfoDisp->document());
    last.movePosition(QTextCursor::End);
    last.movePosition(QTextCursor::PreviousCharacter);
    const QRect top = InfoDisp->cursorRect(first);
    const QRect bottom = InfoDisp->cursorRect(last);
    const QRect view = InfoDisp->viewport()->rect();
    if (top.top() >= view.top() && bottom.bottom() <= view.bottom())
        return;
    // The new block starts at the top of the box, so as much of it shows as fits.
    QScrollBar* bar = InfoDisp->verticalScrollBar();
    bar->setValue(bar->value() + top.top() - view.top());
}

QString Body::fontTag(QString color)
{
    if (color.isEmpty())
        return "</font>";
    return QString("<font color=\"%1\">").arg(color);
}
