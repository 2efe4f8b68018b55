#pragma once

#include "ui_body.h"

#include <QFrame>

class QColor;
class QTextCursor;

// The main window: the image file selector on top, and a text box that receives
// the name, size and header properties of every chosen file.
class Body : public QFrame, private Ui_Body
{
    Q_OBJECT

public:
    explicit Body(QWidget* parent = nullptr);

    // Opens the files in order, each as a choice in the selector.
    void chooseFiles(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void fileSelected(QString filePath);

private:
    // A red "Not saved: " line with the reason, as a refused choice gets its "Not loaded: " line.
    void saveFailed(const QString& reason);
    // Lists a computed picture put on view.
    void derivedShown(const QStringList& lines);
    // One line of text as a block of its own, as putHtmlLine() of the escaped text would show it when
    // the text holds nothing the HTML reading changes but runs of spaces and tabs.
    void putPlainLine(const QString& text, const QColor& color = QColor());
    // One line of HTML, as a block of its own.
    void putHtmlLine(QString text);
    void putRedLine(QString text);
    void putHtml(QString text);
    void putText(QString text);
    QString fontTag(QString color);
    QTextCursor endCursor() const;
    // Scrolls the box, when the block from this document position to the end is not all in view, so
    // that the block's first line is at the top.
    void showBlock(int position);
    // Drops the oldest listings, whole, while there are more lines than the box keeps, and says how
    // many files' listings are gone in a grey line at the top.
    void dropOldListings();

    int droppedListings = 0;
};
