// Bytes as a line for the tokenizer, as a configuration file, and as a command line.

#include "paramstore.h"
#include "textitems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
QTemporaryDir* dir = nullptr;
QString* path = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv);
    // A memory-backed directory, where there is one, keeps the file system out of the way.
    dir = QDir("/dev/shm").exists() ? new QTemporaryDir("/dev/shm/itexfuzz-XXXXXX") : new QTemporaryDir;
    // libFuzzer ends the process with exit(): the folder goes with it rather than staying behind.
    std::atexit([] { delete dir; });
    path = new QString(dir->filePath("input.cfg"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString line = QString::fromUtf8(bytes);

    QString rest = line;
    QString item;
    while (!rest.isEmpty()) {
        const QString next = takeItem(rest, item);
        if (next.size() >= rest.size())
            std::abort(); // every call must take something off
        rest = next;
    }
    stripComment(line);
    isBlankOrComment(line);
    for (const QString& prefix : {QString(), QString("Prop_ImageWidth="), line.left(3)}) {
        hasPrefix(line, prefix);
        itemsAfterPrefix(line, prefix);
        QStringList items;
        prefixedItems(line, items, 2, prefix);
    }

    {
        QFile file(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    ParamStore store;
    store.readConfig(*path);
    if (store.keys.size() != store.values.size() || store.allKeys.size() != store.used.size())
        std::abort();

    std::vector<QByteArray> args;
    for (const QByteArray& a : bytes.split('\0'))
        args.push_back(a);
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    store.parseArgs(int(argv.size()), argv.data());
    for (const QString& key : store.keys)
        store.valuesOf(key, store.allKeys, store.allValues);
    return 0;
}
