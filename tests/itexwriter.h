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
