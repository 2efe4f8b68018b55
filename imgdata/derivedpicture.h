#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

// A picture computed from frames (a mean, a sum, a frame minus a dark, ...): 32-bit floating-point values,
// negative values, fractions and NaN allowed, with what made it.
struct DerivedPicture
{
    int width = 0;
    int height = 0;
    // width * height values, row 0 first, each row left to right.
    std::vector<float> values;
    // width * height marks, 1 where the pixel was 65535 in an input that went into it; empty when none was.
    std::vector<std::uint8_t> saturated;
    // What made it, for titles and listings: "mean of run001–run100 − dark".
    QString name;
    // How it was made: the inputs with their sizes, the operation, kappa, the dark and flat inputs, the software.
    QJsonObject provenance;

    bool isEmpty() const { return values.empty(); }
    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};
