#include "body.h"

#include "imgdata.h"
#include "infoline.h"

#include <QCloseEvent>
#include <QColor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The box keeps the listings of the most recent files that fit in this many lines, one block a line.
const int keptLines = 20000;

// Block states: the first line of a file's listing, and the line that counts the listings dropped.
const int listingStart = 1;
const int droppedNote = 2;

} // namespace

Body::Body(QWidget* parent)
    : QFrame(parent)
{
    setupUi(this);
    // The program's own lines, dropped or not, would otherwise stay on the undo stack for ever.
    InfoDisp->setUndoRedoEnabled(false);
    connect(SelImgFile, &SelectAFile::fileSelected, this, &Body::fileSelected);
    connect(SelImgFile, &SelectAImgFile::saveFailed, this, &Body::saveFailed);
    connect(SelImgFile, &SelectAImgFile::pictureShown, this, &Body::fileSelected);
    connect(SelImgFile, &SelectAImgFile::derivedShown, this, &Body::derivedShown);
    // The main window opens at the top-left of its screen's free area, shrunk to fit there if it must be.
    SelImgFile->placement.watch(this, [this] {
        const QScreen* there = QGuiApplication::screenAt(geometry().center());
        return (there ? there : screen())->availableGeometry().topLeft();
    });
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
    // ends with the main window. Closing them takes the focus from a field, which must not
    // apply its text any more.
    SelImgFile->beginClosing();
    SelImgFile->imgWindow.close();
    SelImgFile->dataWindow.close();
    SelImgFile->fileDialog.close();
    SelImgFile->saveDialog.close();
    QFrame::closeEvent(event);
}

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Whether the box's reading of s as HTML (escaped, in normal white-space) shows its printable characters as
// they are: besides them s holds only blanks (blank(c)), none of them first, nor last unless lastMayBeBlank.
template <class Blank>
bool printableBut(const QString& s, Blank blank, bool lastMayBeBlank)
{
    if (s.isEmpty() || blank(s.front()) || (!lastMayBeBlank && blank(s.back())))
        return false;
    for (QChar c : s)
        if (!blank(c) && (!c.isPrint() || c.isSpace() || c == QChar::ObjectReplacementCharacter))
            return false;
    return true;
}

// Whether the HTML reading shows exactly what plainLine() gives: printable characters with spaces and tabs,
// which it shows as one space a run, and none of them first or, unless followed by more on the same line, last.
bool readsAsPlainLine(const QString& s, bool followed)
{
    return printableBut(s, isBlank, followed);
}

// The same for a path shown with its runs of spaces kept: printable characters and spaces.
bool readsAsPlainPath(const QString& s)
{
    return printableBut(s, [](QChar c) { return c == u' '; }, false);
}

// Runs of spaces and tabs as one space, as the HTML reading shows them.
QString plainLine(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (isBlank(c)) {
            if (!out.endsWith(u' '))
                out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void Body::fileSelected(QString filePath)
{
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
    // Each listing starts a line of its own, also after text the user typed at the end.
    if (!InfoDisp->document()->lastBlock().text().isEmpty())
        endCursor().insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextBlock nameBlock = InfoDisp->document()->lastBlock();
    for (const InfoLine& line : lines) {
        switch (line.kind) {
        case InfoLine::Heading:
            if (&line == &lines.first() && line.text.endsWith(filePath)) {
                // Runs of spaces in the path stay as they are in the path field.
                const QString lead = line.text.left(line.text.size() - filePath.size());
                if (readsAsPlainLine(lead, true) && readsAsPlainPath(filePath))
                    putPlainLine(plainLine(lead) + filePath);
                else
                    putHtmlLine(lead.toHtmlEscaped() + "<span style=\"white-space:pre-wrap\">"
                                + filePath.toHtmlEscaped() + "</span>");
            } else if (readsAsPlainLine(line.text, false)) {
                putPlainLine(plainLine(line.text));
            } else {
                putHtmlLine(line.text.toHtmlEscaped());
            }
            break;
        case InfoLine::Title:
        case InfoLine::Refusal:
            if (readsAsPlainLine(line.text, false))
                putPlainLine(plainLine(line.text), QColor(0xff, 0, 0));
            else
                putRedLine(line.text);
            break;
        case InfoLine::Property:
            putText(line.text);
            break;
        }
    }
    nameBlock.setUserState(listingStart);
    dropOldListings();
    edit.endEditBlock();
    showBlock(nameBlock.position());
}

void Body::dropOldListings()
{
    QTextDocument* doc = InfoDisp->document();
    QTextBlock first = doc->firstBlock();
    const bool noted = first.userState() == droppedNote;
    if (noted)
        first = first.next();
    // Every line but the empty one at the end and the note.
    int lines = doc->blockCount() - 1 - (noted ? 1 : 0);
    int dropped = 0;
    while (lines > keptLines) {
        // The oldest listing ends where the next one starts; the newest is never dropped.
        QTextBlock next = first.next();
        int count = 1;
        while (next.isValid() && next.userState() != listingStart) {
            next = next.next();
            ++count;
        }
        if (!next.isValid())
            break;
        QTextCursor cut(doc);
        cut.setPosition(first.position());
        cut.setPosition(next.position(), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        first = next;
        lines -= count;
        ++dropped;
    }
    if (dropped == 0)
        return;
    droppedListings += dropped;
    const QString text = droppedListings == 1 ? QString("1 earlier file's listing dropped")
                                              : QString("%1 earlier files' listings dropped").arg(droppedListings);
    QTextCursor note(doc);
    if (noted) {
        note.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else {
        note.insertBlock(QTextBlockFormat(), QTextCharFormat());
        note.movePosition(QTextCursor::PreviousBlock);
    }
    QTextCharFormat grey;
    grey.setForeground(QColor(0x80, 0x80, 0x80));
    note.insertText(text + " (the box keeps the last " + QString::number(keptLines) + " lines)", grey);
    doc->firstBlock().setUserState(droppedNote);
}

void Body::saveFailed(const QString& reason)
{
    const int line = InfoDisp->document()->characterCount() - 1;
    const QString text = "Not saved: " + reason;
    if (readsAsPlainLine(text, false))
        putPlainLine(plainLine(text), QColor(0xff, 0, 0));
    else
        putRedLine(text);
    showBlock(line);
}

void Body::derivedShown(const QStringList& lines)
{
    const int line = InfoDisp->document()->characterCount() - 1;
    if (!InfoDisp->document()->lastBlock().text().isEmpty())
        endCursor().insertBlock(QTextBlockFormat(), QTextCharFormat());
    for (const QString& text : lines)
        putPlainLine(plainLine(text));
    showBlock(line);
}

void Body::putPlainLine(const QString& text, const QColor& color)
{
    // What the HTML reading of the same line would make, without reading HTML: the text in its
    // colour, then the end of its block, the next one in the plain format.
    QTextCursor cursor = endCursor();
    QTextCharFormat format;
    if (color.isValid())
        format.setForeground(color);
    cursor.insertText(text, format);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void Body::putHtmlLine(QString text)
{
    // A block of its own for each line: appending to one growing block would cost the time of all
    // the lines before it, each time.
    QTextCursor cursor = endCursor();
    cursor.insertHtml(text);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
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
