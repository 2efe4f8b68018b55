/*
 * Computes square frames of 16-bit pixels from size and pattern alone and stores them under a key
 * of both, so benchmarks asking for the same pair share one file.
 */
#pragma once

// Test pictures for the benchmarks, written once per size and pattern into a temporary directory.

#include "itexwriter.h"

#include <QMap>
#include <QTemporaryDir>

#include <cmath>
#include <random>

enum class Pattern { Noise, Smooth };

inline QVector<quint16> makePixels(int n, Pattern pattern)
{
    QVector<quint16> pixels(qsizetype(n) * n);
    if (pattern == Pattern::Noise) {
        // The fixed seed repeats the same noise in every run.
        std::mt19937 rng(12345);
        for (quint16& p : pixels)
            p = quint16(rng() & 0xFFFF);
    } else {
        // Values stay within 12000 to 29920, so quint16 never wraps: 20000 ± 8000 from the waves,
        // plus a ramp staying below 30 * 64 = 1920.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                pixels[qsizetype(y) * n + x] =
                    quint16(20000 + 8000 * std::sin(x * 6.0 / n) * std::cos(y * 5.0 / n) + 30 * x / (n / 64.0));
    }
    return pixels;
}

inline QString benchFile(int n, Pattern pattern)
{
    // Static, so returned paths stay valid between calls; the directory is removed at exit.
    static QTemporaryDir dir;
    static QMap<QString, QString> written;
    const QString key = QString("%1-%2").arg(n).arg(pattern == Pattern::Noise ? "noise" : "smooth");
    if (!written.contains(key)) {
        const QString path = dir.filePath(key + ".img");
        ItexFile::picture(n, n, makePixels(n, pattern)).write(path);
        written.insert(key, path);
    }
    return written.value(key);
}
