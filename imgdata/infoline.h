#pragma once

#include <QList>
#include <QString>

class ImgData;

// One line of what the program tells about a chosen file, as plain text with its tabs.
// The main window shows headings and properties as they are and titles (header lines
// without "=") in red; the command-line tools print the text alone.
struct InfoLine
{
    enum Kind { Heading, Title, Property, Refusal };
    Kind kind = Heading;
    QString text;
};

// The lines for the file at path: its name line, then, when img holds the loaded file, the size line
// and one line per header property; when the file was refused, "Not loaded: reason" if a reason is known.
QList<InfoLine> infoLines(const QString& path, ImgData* img, const QString& reason = QString());
