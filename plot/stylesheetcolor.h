#pragma once

#include <QList>
#include <QString>

// Reading, writing and scaling the "background-color: rgb(r, g, b);" rule of a style sheet.
bool hasRgbBackground(const QString& styleSheet);
QList<int> rgbFromStyleSheet(const QString& styleSheet);
QString rgbStyleSheet(const QList<int>& rgb);
int clampColorComponent(int value);
QString scaleStyleSheetColor(const QString& styleSheet, double factor);
