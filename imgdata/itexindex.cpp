#include "itexindex.h"

#include "textitems.h"

#include <QFile>

#include <atomic>
#include <climits>
#include <list>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace {

const int fixedHeaderSize = 64;
// Indexes kept for the files seen lately: stepping back and forth between a few files never indexes again.
const size_t keptIndexes = 8;

std::atomic<qint64> headersRead{0};

quint16 wordAt(const unsigned char* bytes, int word)
{
    return quint16(bytes[2 * word] | (bytes[2 * word + 1] << 8));
}

// x1 - x0 of a source area; a difference beyond the int range is no usable size.
int difference(int x1, int x0)
{
    const qint64 d = qint64(x1) - qint64(x0);
    return d > INT_MAX || d < INT_MIN ? 0 : int(d);
}

struct Facts
{
    int width = 0;
    int height = 0;
    int areaWidth = 0;
    int areaHeight = 0;
};

void applyProperty(const QString& item, Facts* f, ItexHeaderText* out)
{
    static const QString widthKey("Prop_ImageWidth=");
    static const QString heightKey("Prop_ImageHeight=");
    static const QString exposure1Key("Prop_ExposureTime1=");
    static const QString exposure2Key("Prop_ExposureTime2=");
    static const QString areaKey("areSource=");

    // A prefix with nothing after it has no first value; it counts as 0.
    auto firstValue = [&item](const QString& key) {
        const QStringList values = itemsAfterPrefix(item, key);
        return values.isEmpty() ? QString() : values.first();
    };

    if (hasPrefix(item, widthKey))
        f->width = firstValue(widthKey).toInt();
    if (hasPrefix(item, heightKey))
        f->height = firstValue(heightKey).toInt();
    if (hasPrefix(item, exposure1Key)) {
        out->exposureGiven = true;
        out->exposureTime = firstValue(exposure1Key).toDouble();
    }
    if (hasPrefix(item, exposure2Key)) {
        out->exposureGiven = true;
        out->exposureTime = firstValue(exposure2Key).toDouble();
    }
    if (hasPrefix(item, areaKey)) {
        QString text = item.mid(areaKey.size());
        text.replace(u',', u' ');
        text.remove(u'"');
        QString a, b, c, d;
        text = takeItem(text, a);
        text = takeItem(text, b);
        text = takeItem(text, c);
        text = takeItem(text, d);
        f->areaWidth = difference(c.toInt(), a.toInt());
        f->areaHeight = difference(d.toInt(), b.toInt());
    }
}

struct Identity
{
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0;
};

Identity identityOf(QFile* file)
{
    Identity id;
    struct stat info;
    if (file->handle() < 0 || ::fstat(file->handle(), &info) != 0)
        return id;
    id.known = true;
    id.device = quint64(info.st_dev);
    id.inode = quint64(info.st_ino);
    id.size = info.st_size;
    id.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return id;
}

bool sameFile(const ItexIndex& index, const Identity& id)
{
    return index.device == id.device && index.inode == id.inode;
}

bool unchanged(const ItexIndex& index, const Identity& id)
{
    return sameFile(index, id) && index.size == id.size && index.modified == id.modified;
}

// Reads the headers of the picture whose fixed header is at offset; false when they give no usable
// picture. *bytes gets the fixed header and the text.
bool readSpot(QFile* file, qint64 offset, qint64 fileSize, bool signatureTested, ItexPictureSpot* spot,
              QByteArray* bytes)
{
    if (fileSize - offset < fixedHeaderSize || !file->seek(offset))
        return false;
    unsigned char header[fixedHeaderSize];
    ++headersRead;
    if (file->read(reinterpret_cast<char*>(header), fixedHeaderSize) != fixedHeaderSize)
        return false;
    if (!signatureTested && (header[0] != 'I' || header[1] != 'M'))
        return false;
    const int textLength = wordAt(header, 1);
    if (textLength <= 0 || fileSize - offset - fixedHeaderSize < textLength)
        return false;
    const QByteArray text = file->read(textLength);
    if (text.size() != textLength)
        return false;
    const ItexHeaderText facts = readItexHeaderText(text, textLength, wordAt(header, 2), wordAt(header, 3));
    if (facts.width <= 0 || facts.height <= 0)
        return false;
    spot->header = offset;
    spot->textLength = textLength;
    spot->width = facts.width;
    spot->height = facts.height;
    *bytes = QByteArray(reinterpret_cast<const char*>(header), fixedHeaderSize) + text;
    return true;
}

// The pictures that follow the last of index, up to the end of the file.
void indexOn(QFile* file, ItexIndex* index)
{
    while (!index->pictures.isEmpty()) {
        const ItexPictureSpot& last = index->pictures.constLast();
        if (last.end() > index->size)
            return;
        ItexPictureSpot next;
        QByteArray bytes;
        if (!readSpot(file, last.end(), index->size, false, &next, &bytes) || next.end() > index->size)
            return;
        index->pictures.append(next);
        index->lastHeader = bytes;
    }
}

// Whether the file still holds the last picture's headers of index where they were.
bool keptHeaders(QFile* file, const ItexIndex& index)
{
    if (index.pictures.isEmpty())
        return false;
    const qint64 at = index.pictures.constLast().header;
    if (!file->seek(at))
        return false;
    return file->read(index.lastHeader.size()) == index.lastHeader;
}

std::shared_ptr<ItexIndex> extended(QFile* file, const ItexIndex& before, const Identity& id)
{
    auto index = std::make_shared<ItexIndex>(before);
    index->size = id.size;
    index->modified = id.modified;
    indexOn(file, index.get());
    return index;
}

std::mutex cacheLock;
std::list<std::shared_ptr<const ItexIndex>> cache; // the latest first

void keep(const std::shared_ptr<const ItexIndex>& index)
{
    std::lock_guard<std::mutex> lock(cacheLock);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if ((*it)->device == index->device && (*it)->inode == index->inode) {
            cache.erase(it);
            break;
        }
    }
    cache.push_front(index);
    while (cache.size() > keptIndexes)
        cache.pop_back();
}

std::shared_ptr<const ItexIndex> cached(const Identity& id)
{
    std::lock_guard<std::mutex> lock(cacheLock);
    for (const auto& index : cache)
        if (sameFile(*index, id))
            return index;
    return nullptr;
}

} // namespace

ItexHeaderText readItexHeaderText(const QByteArray& bytes, int textLength, int word2, int word3)
{
    ItexHeaderText out;
    Facts f;
    f.areaWidth = word2;
    f.areaHeight = word3;
    out.complete = bytes.size() == textLength;
    // Word 1 counts bytes: exactly those are the text, whatever characters they encode.
    // They are decoded as UTF-8, and carriage returns are dropped as a text-mode read would.
    QString text = QString::fromUtf8(bytes);
    text.remove(u'\r');
    QString item;
    bool quoted = false;
    for (const QChar ch : std::as_const(text)) {
        if (ch == u'"')
            quoted = !quoted;
        if (ch == u',' && !quoted) {
            out.items.append(item);
            applyProperty(item, &f, &out);
            item.clear();
        } else {
            item += ch;
        }
    }
    if (!out.complete) {
        // The file ends within the text: the items so far are listed, the size is unusable.
        f.width = f.height = f.areaWidth = f.areaHeight = 0;
    }
    out.width = f.width > 0 ? f.width : f.areaWidth;
    out.height = f.height > 0 ? f.height : f.areaHeight;
    return out;
}

std::shared_ptr<const ItexIndex> itexIndex(QFile* file, const ItexPictureSpot* first)
{
    const Identity id = identityOf(file);
    if (!id.known)
        return nullptr;
    const std::shared_ptr<const ItexIndex> before = cached(id);
    // A file rewritten within one tick of the clock may keep its size and time: the last picture's headers
    // show most such rewrites.
    if (before && unchanged(*before, id) && keptHeaders(file, *before))
        return before;
    if (before && id.size > before->size && keptHeaders(file, *before)) {
        std::shared_ptr<const ItexIndex> index = extended(file, *before, id);
        keep(index);
        return index;
    }

    auto index = std::make_shared<ItexIndex>();
    index->device = id.device;
    index->inode = id.inode;
    index->size = id.size;
    index->modified = id.modified;
    unsigned char words[16] = {};
    if (file->seek(0) && file->read(reinterpret_cast<char*>(words), sizeof words) == qint64(sizeof words))
        index->counted = wordAt(words, 7);
    ItexPictureSpot spot;
    QByteArray bytes;
    if (first) {
        spot = *first;
        if (file->seek(0))
            bytes = file->read(fixedHeaderSize + spot.textLength);
        index->pictures.append(spot);
        index->lastHeader = bytes;
    } else if (readSpot(file, 0, id.size, true, &spot, &bytes)) {
        index->pictures.append(spot);
        index->lastHeader = bytes;
    }
    indexOn(file, index.get());
    if (!index->pictures.isEmpty())
        keep(index);
    return index;
}

ItexGrowth itexGrowth(QFile* file, const std::shared_ptr<const ItexIndex>& before,
                      std::shared_ptr<const ItexIndex>* grown)
{
    const Identity id = identityOf(file);
    if (!before || !id.known)
        return ItexGrowth::Changed;
    if (unchanged(*before, id))
        return ItexGrowth::Same;
    if (!sameFile(*before, id) || id.size <= before->size || !keptHeaders(file, *before))
        return ItexGrowth::Changed;
    // The index kept may have been taken on already by a load of a later picture.
    std::shared_ptr<const ItexIndex> latest = cached(id);
    std::shared_ptr<const ItexIndex> index;
    if (latest && unchanged(*latest, id) && latest->count() >= before->count()
        && latest->pictures.mid(0, before->count()) == before->pictures) {
        index = latest;
    } else {
        index = extended(file, *before, id);
        keep(index);
    }
    *grown = index;
    return ItexGrowth::Grown;
}

void forgetItexIndexes()
{
    std::lock_guard<std::mutex> lock(cacheLock);
    cache.clear();
}

qint64 itexHeadersRead()
{
    return headersRead;
}
