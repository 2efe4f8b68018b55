#pragma once

#include <QByteArray>
#include <QString>

class QImage;

// PNGs of 16-bit words written through libpng with the filter and the zlib level chosen per picture:
// words that no level makes smaller (noise) are stored unfiltered, so that writing them costs no more
// than copying them; others are compressed as Qt's writer compresses them at its middle quality (every
// filter tried per row, zlib level 4). Every other chunk (the text chunks, the pixel density) is the one
// Qt's writer gives the picture, byte for byte.
namespace WordPng {

enum class Choice { Stored, Compressed };

// Stored when 32 rows spread over the picture, each as differences to its left neighbour (as PNG's Sub
// filter forms them), do not shrink by 3 % at zlib's fastest level; compressed otherwise.
Choice choose(const QImage& picture);

// The PNG of a Grayscale16 picture, with its text; empty, and *why says so, when it cannot be made.
QByteArray encode(const QImage& picture, Choice choice, QString* why);

} // namespace WordPng
