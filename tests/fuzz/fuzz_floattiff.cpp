// Bytes from anywhere as a float TIFF: the reader either refuses them or gives a picture that the writer
// turns into a file reading back as the same picture, bit for bit.

#include "floatfiles.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    DerivedPicture picture;
    QString reason;
    const bool floatKind = isFloatTiff(bytes);
    if (!decodeFloatTiff(bytes, &picture, &reason)) {
        if (!picture.isEmpty() || reason.isEmpty())
            std::abort();
        return 0;
    }
    if (!floatKind || picture.values.size() != size_t(picture.width) * size_t(picture.height))
        std::abort();
    const QByteArray again = encodeFloatTiff(picture, &reason);
    DerivedPicture back;
    if (again.isEmpty() || !decodeFloatTiff(again, &back, &reason))
        std::abort();
    if (back.width != picture.width || back.height != picture.height || back.provenance != picture.provenance
        || std::memcmp(back.values.data(), picture.values.data(), picture.values.size() * sizeof(float)) != 0)
        std::abort();
    return 0;
}
