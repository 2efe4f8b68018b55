#pragma once

#include <QString>

// Why a file was not loaded: what went wrong, and the text the user is shown for it.
struct LoadFailure
{
    enum Reason {
        None,          // nothing failed
        NameNotUtf8,   // the path names a file whose name is not valid UTF-8, so Qt cannot reach it
        NotOpened,     // the file could not be opened: missing, unreadable or not a regular file
        UnknownType,   // no format recognises the file's first bytes
        Truncated,     // the file ends before its header or its picture does
        BadHeader,     // the header gives no usable picture
        NoMemory,      // the memory for the picture could not be had
        Unreadable,    // the reader could not make the pixels available
        NoSuchPicture, // the file holds no picture of the number asked for
        UnsupportedKind, // the picture is of a kind the program does not read (a colour TIFF page)
    };

    Reason reason = None;
    QString text;

    bool failed() const { return reason != None; }
    // The debug line of the failure for the file at path: the text, then the path in quotes. The lines of
    // a type not recognised and of a name that is not UTF-8 put " : " between the two.
    void writeLine(const QString& path) const;
};
