/*
 * Maps 16-bit words to grey bytes row by row, when rows are asked for. start() notes the source
 * and marks every row as left; renderRows() and renderNext() pick rows, mark them in done and pass
 * them to render(), which spreads the mapping over the worker pool and lowers left. The address in
 * block ties this state to one pixel buffer, so each access that may move the buffer has to record
 * it again, or pendingIn() stops recognising the picture.
 */
#include "deferredrender.h"

#include "wordscan.h"
#include "workerpool.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <limits>

DeferredRender::DeferredRender() = default;
DeferredRender::~DeferredRender() = default;

void DeferredRender::start(QImage* picture, const quint16* source, int w, int h, const uchar* t)
{
    // Comes before the checks, so a start that is turned down leaves no rows of the previous
    // render pending.
    drop();
    if (!source || w <= 0 || h <= 0 || picture->width() != w || picture->height() != h
        || picture->format() != QImage::Format_Grayscale8)
        return;
    // Allocated once and kept through drop(), so later renders reuse it.
    if (!table)
        table.reset(new uchar[65536]);
    std::memcpy(table.get(), t, 65536);
    words = source;
    width = w;
    height = h;
    done.assign(size_t(h), 0);
    left = h;
    next = 0;
    // Detached now, so that the block is the picture's own.
    block = picture->bits();
}

bool DeferredRender::pendingIn(const QImage& picture) const
{
    // constBits() does not detach, so asking leaves a shared picture shared.
    return left > 0 && !picture.isNull() && picture.constBits() == block && picture.width() == width
        && picture.height() == height && picture.format() == QImage::Format_Grayscale8;
}

void DeferredRender::renderRows(QImage* picture, const std::vector<int>& rows)
{
    if (!pendingIn(*picture))
        return;
    std::vector<int> todo;
    todo.reserve(rows.size());
    for (int r : rows) {
        if (r >= 0 && r < height && !done[size_t(r)]) {
            // Marked while collecting, so a row listed twice is queued once; otherwise two workers
            // could write it and left would fall twice.
            done[size_t(r)] = 1;
            todo.push_back(r);
        }
    }
    render(picture, todo);
}

void DeferredRender::renderNext(QImage* picture, qint64 pixels)
{
    if (!pendingIn(*picture))
        return;
    // With 1,000,000 pixels and a width of 2048 this is 488 rows; a count below one row's width
    // still gives one.
    const qint64 count = std::max<qint64>(1, pixels / width);
    std::vector<int> todo;
    for (; next < height && qint64(todo.size()) < count; ++next)
        if (!done[size_t(next)]) {
            done[size_t(next)] = 1;
            todo.push_back(next);
        }
    render(picture, todo);
    if (left == 0)
        drop();
}

void DeferredRender::finish(QImage* picture)
{
    // Every row above next is done: the rows from next on are all that is left.
    renderNext(picture, std::numeric_limits<qint64>::max());
    // Needed when the picture is no longer the pending one: renderNext() then returns early and
    // leaves the state in place.
    drop();
}

void DeferredRender::drop()
{
    words = nullptr;
    left = 0;
    done.clear();
    block = nullptr;
}

void DeferredRender::blankRowsLeft(QImage* picture)
{
    if (!pendingIn(*picture))
        return;
    // done and left stay as they are, so the blanked rows are still rendered later.
    uchar* const bits = picture->bits();
    const qsizetype stride = picture->bytesPerLine();
    // Runs of rows left are cleared a block at a time.
    int r = 0;
    while (r < height) {
        if (done[size_t(r)]) {
            ++r;
            continue;
        }
        int end = r;
        while (end < height && !done[size_t(end)])
            ++end;
        zeroBytes(bits + qint64(r) * stride, qint64(end - r) * stride);
        r = end;
    }
    // bits() may have moved a shared picture to a new buffer.
    block = picture->constBits();
}

void DeferredRender::render(QImage* picture, const std::vector<int>& rows)
{
    if (rows.empty())
        return;
    // A picture shared with a copy taken from outside gets its own block here; the copy keeps its bytes.
    uchar* const bits = picture->bits();
    const qsizetype stride = picture->bytesPerLine();
    const uchar* const t = table.get();
    const quint16* const source = words;
    const int w = width;
    WorkerPool::run(
        qint64(rows.size()), 1,
        [&](int, qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i) {
                const int r = rows[size_t(i)];
                // Source rows are w words apart, picture rows stride bytes, which QImage pads to a
                // multiple of 4: at width 10, row 3 starts at word 30 but at byte 36. The rows are
                // distinct, so workers write to separate parts.
                mapWords(source + qint64(r) * w, w, t, bits + r * stride);
            }
        },
        qint64(rows.size()) * w);
    left -= int(rows.size());
    block = picture->constBits();
}
