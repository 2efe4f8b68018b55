// Bytes as style sheets and as lines and paths for the string and file-name helpers.

#include "stylesheetcolor.h"
#include "textitems.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The helpers warn about what they cannot read; millions of such lines would only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double factor = 0.5;
    if (size >= sizeof(double)) {
        std::memcpy(&factor, data, sizeof(double));
        data += sizeof(double);
        size -= sizeof(double);
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    if (hasRgbBackground(text)) {
        const QList<int> rgb = rgbFromStyleSheet(text);
        if (rgb.size() != 3)
            std::abort();
        rgbStyleSheet(rgb);
        for (int c : rgb)
            clampColorComponent(c);
    }
    const QString scaled = scaleStyleSheetColor(text, factor);
    if (hasRgbBackground(text)) {
        for (int c : rgbFromStyleSheet(scaled))
            if (c < 0 || c > 255)
                std::abort();
    }

    QString line = text;
    stripContinuation(line);
    withoutContinuation(text);
    groupThousands(text);
    withSuffix(text, "tif");
    withTag(text, "bg");
    inSubDirectory(text, "sub");
    return 0;
}
