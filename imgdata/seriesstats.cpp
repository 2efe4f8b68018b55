#include "seriesstats.h"

#include "imgdata.h"
#include "wordscan.h"
#include "workerpool.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

// One measuring of pictures first .. count - 1 of a file, on the background thread. The owner and the
// thread meet only under its mutex: once cancelled, the thread posts nothing more to the owner, so the
// owner may go at any time.
struct SeriesStats::Run
{
    std::mutex mutex;
    std::condition_variable stopped;
    bool running = false; // reading a picture on the background thread
    bool cancelled = false;
    bool posted = false; // a hand-over to the owner is on its way
    bool done = false;
    std::vector<std::pair<int, Entry>> arrived;
    SeriesStats* owner = nullptr;
    QString path;
    int first = 0;
    int count = 0;
};

namespace {

std::mutex hookMutex;
std::function<void(const QString&, int)> measuredHook;

void callMeasuredHook(const QString& path, int picture)
{
    std::function<void(const QString&, int)> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = measuredHook;
    }
    if (hook)
        hook(path, picture);
}

} // namespace

void SeriesStats::setMeasuredHookForTesting(std::function<void(const QString&, int)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    measuredHook = std::move(hook);
}

SeriesStats::SeriesStats(QObject* parent)
    : QObject(parent)
{
}

SeriesStats::~SeriesStats()
{
    // A picture being read is read to its end before the object (and perhaps the program) goes: nothing
    // of Qt is left in use on the background thread after the last owner.
    cancelRuns();
    for (const std::weak_ptr<Run>& weak : started) {
        const std::shared_ptr<Run> run = weak.lock();
        if (!run)
            continue;
        std::unique_lock<std::mutex> lock(run->mutex);
        run->stopped.wait(lock, [&] { return !run->running; });
    }
}

void SeriesStats::cancelRuns()
{
    for (const std::shared_ptr<Run>& run : runs) {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->cancelled = true;
    }
    runs.clear();
}

void SeriesStats::clear()
{
    cancelRuns();
    filePath.clear();
    fileSize = -1;
    fileTime = QDateTime();
    values.clear();
    measured = 0;
}

void SeriesStats::follow(const QString& path, int count)
{
    count = qMax(count, 0);
    const QFileInfo file(path);
    const qint64 size = file.size();
    const QDateTime time = file.lastModified();
    if (!filePath.isEmpty() && path == filePath) {
        if (count == pictureCount() && size == fileSize && time == fileTime)
            return;
        // Pictures appended: those measured are the same pictures still.
        if (count > pictureCount() && size > fileSize) {
            const int first = pictureCount();
            fileSize = size;
            fileTime = time;
            values.resize(size_t(count));
            start(first, count);
            return;
        }
    }
    clear();
    filePath = path;
    fileSize = size;
    fileTime = time;
    values.assign(size_t(count), Entry());
    start(0, count);
}

void SeriesStats::start(int first, int count)
{
    if (first >= count)
        return;
    auto run = std::make_shared<Run>();
    run->owner = this;
    run->path = filePath;
    run->first = first;
    run->count = count;
    runs.push_back(run);
    started.erase(std::remove_if(started.begin(), started.end(), [](const std::weak_ptr<Run>& r) { return r.expired(); }),
                  started.end());
    started.push_back(run);
    WorkerPool::runInBackground([run] {
        std::unique_ptr<ImgData> held;
        for (int n = run->first; n < run->count; ++n) {
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                if (run->cancelled)
                    break;
                run->running = true;
            }
            // Into the memory of the picture before: one picture held, whatever the length of the series.
            LoadResult load = loadImgFile(run->path, n, held.get());
            Entry entry;
            if (load.img) {
                entry = measure(load.img.get());
                held = std::move(load.img);
            } else {
                entry.measured = true;
            }
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->running = false;
                run->stopped.notify_all();
                if (run->cancelled)
                    break;
                run->arrived.emplace_back(n, entry);
                run->done = n + 1 == run->count;
                if (!run->posted) {
                    run->posted = true;
                    // By name: the call is built inside Qt, and all the GUI thread reads of what this thread
                    // made is read under the run's lock.
                    QMetaObject::invokeMethod(run->owner, "takeArrived", Qt::QueuedConnection);
                }
            }
            callMeasuredHook(run->path, n);
        }
        // The block is given back, not kept as a spare for frames the viewer may never show.
        held.reset();
        releaseSpareWords();
    });
}

void SeriesStats::takeArrived()
{
    // Cancelled runs are no longer listed: what they measured is not taken.
    const std::vector<std::shared_ptr<Run>> listed = runs;
    for (const std::shared_ptr<Run>& run : listed)
        take(run);
}

void SeriesStats::take(const std::shared_ptr<Run>& run)
{
    std::vector<std::pair<int, Entry>> arrived;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        arrived.swap(run->arrived);
        run->posted = false;
        done = run->done;
    }
    for (const auto& [n, entry] : arrived) {
        if (n < 0 || n >= pictureCount())
            continue;
        if (!values[size_t(n)].measured && entry.measured)
            ++measured;
        values[size_t(n)] = entry;
    }
    if (done)
        runs.erase(std::remove(runs.begin(), runs.end(), run), runs.end());
    if (!arrived.empty())
        emit changed();
    if (done && complete())
        emit finished();
}

SeriesStats::Entry SeriesStats::measure(ImgData* img)
{
    Entry entry;
    entry.measured = true;
    if (!img || !img->loaded)
        return entry;
    const qint64 count = qint64(img->width) * img->height;
    if (count <= 0)
        return entry;
    quint64 sum = 0;
    qint64 saturated = 0;
    if (const quint16* words = img->rawWords()) {
        // In stretches whose sums fit 32 bits, so that the loop runs on whole vector lanes.
        const qint64 stretch = 65536;
        for (qint64 begin = 0; begin < count; begin += stretch) {
            const qint64 end = std::min(count, begin + stretch);
            quint32 part = 0;
            quint32 top = 0;
            for (qint64 i = begin; i < end; ++i) {
                part += words[i];
                top += words[i] == 65535;
            }
            sum += part;
            saturated += top;
        }
    } else {
        for (int row = 0; row < img->height; ++row) {
            const double* values = img->readRow(row, img->rowBuffer);
            for (int x = 0; x < img->width; ++x) {
                sum += quint64(values[x]);
                saturated += values[x] == 65535;
            }
        }
    }
    entry.mean = double(sum) / double(count);
    entry.saturated = saturated;
    return entry;
}
