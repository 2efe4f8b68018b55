#pragma once

// Writes ITEX image files for the tests: any fixed-header word, any header text
// (with a text-length word that may lie), any pixel words, truncation at any byte.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVector>

#include <array>

struct ItexFile
{
    std::array<quint16, 32> words{};
    QByteArray text;
    int textLength = -1; // word 1; -1 writes the real length of text
    QVector<quint16> pixels;
    qint64 truncateAt = -1; // keep only this many bytes; -1 keeps all

    ItexFile()
    {
        words[0] = quint16('I' | ('M' << 8));
    }

    // A well-formed picture whose size stands in the header text and in words 2 and 3.
    static ItexFile picture(int width, int height, const QVector<quint16>& values = {},
                            const QByteArray& moreText = {})
    {
        ItexFile f;
        f.words[2] = quint16(width);
        f.words[3] = quint16(height);
        f.text = "Prop_ImageWidth=" + QByteArray::number(width) + ",Prop_ImageHeight="
            + QByteArray::number(height) + "," + moreText;
        f.pixels = values;
        if (f.pixels.isEmpty()) {
            f.pixels.resize(qsizetype(width) * height);
            for (qsizetype i = 0; i < f.pixels.size(); ++i)
                f.pixels[i] = quint16(i);
        }
        return f;
    }

    QByteArray bytes() const
    {
        std::array<quint16, 32> w = words;
        w[1] = quint16(textLength < 0 ? text.size() : textLength);
        QByteArray out;
        out.reserve(64 + text.size() + pixels.size() * 2);
        for (quint16 word : w) {
            out.append(char(word & 0xff));
            out.append(char(word >> 8));
        }
        out.append(text);
        for (quint16 p : pixels) {
            out.append(char(p & 0xff));
            out.append(char(p >> 8));
        }
        if (truncateAt >= 0)
            out.truncate(truncateAt);
        return out;
    }

    QString write(const QString& path) const
    {
        writeBytes(path, bytes());
        return path;
    }

    static QString writeBytes(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
        return path;
    }
};

// Several pictures one after another in one file, as a camera writes a sequence: each with its own
// fixed header and text; word 7 of the first counts them unless counted says otherwise.
struct ItexSeries
{
    QVector<ItexFile> pictures;
    int counted = -1;       // word 7 of the first picture; -1 writes the number of pictures
    QByteArray trailing;    // bytes after the last picture
    qint64 truncateAt = -1; // keep only this many bytes; -1 keeps all

    // The value of pixel i of picture k in a series made by of().
    static quint16 value(int k, qsizetype i) { return quint16(k * 1000 + i * 3); }

    // count pictures of width x height, each with its own exposure time (k + 1) / 10 and comment.
    static ItexSeries of(int count, int width, int height)
    {
        ItexSeries s;
        for (int k = 0; k < count; ++k) {
            QVector<quint16> values(qsizetype(width) * height);
            for (qsizetype i = 0; i < values.size(); ++i)
                values[i] = value(k, i);
            s.pictures.append(ItexFile::picture(width, height, values,
                                                "Prop_ExposureTime1=" + QByteArray::number((k + 1) / 10.0)
                                                    + ",Prop_Comment=picture " + QByteArray::number(k + 1) + ","));
        }
        return s;
    }

    // The offset at which picture k starts.
    qint64 offsetOf(int k) const
    {
        qint64 at = 0;
        for (int i = 0; i < k; ++i)
            at += pictures[i].bytes().size();
        return at;
    }

    QByteArray bytes() const
    {
        QByteArray out;
        for (qsizetype k = 0; k < pictures.size(); ++k) {
            ItexFile f = pictures[k];
            if (k == 0)
                f.words[7] = quint16(counted < 0 ? pictures.size() : counted);
            out += f.bytes();
        }
        out += trailing;
        if (truncateAt >= 0)
            out.truncate(truncateAt);
        return out;
    }

    QString write(const QString& path) const
    {
        return ItexFile::writeBytes(path, bytes());
    }
};

