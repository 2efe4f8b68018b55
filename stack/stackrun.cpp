#include "stackrun.h"

#include "framefiles.h"
#include "imgdata.h"
#include "imgdataitex.h"
#include "itexindex.h"
#include "regularfile.h"
#include "workerpool.h"

#include "itexversion.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

const quint16 saturatedWord = 65535;
// The pixels of a median's block gathered together, so that a frame's part of the block is one short run.
const int medianBlock = 64;
// The pixels a strip of the direct reading holds for a mean, sum, minimum or maximum: its words and
// accumulators stay in a core's own cache while every frame's rows of it are added in.
const qint64 foldStripPixels = 32768;
// The bytes of every frame's rows a strip of a median holds on one thread at most (at least one row).
const qint64 medianStripBytes = qint64(2) << 20;
// Integer sums of 16-bit words are exact in 32 bits for this many frames (65537 × 65535 < 2^32).
const int exactFrames = 65537;

// One input frame as the direct reading takes it: its file's descriptor, where its words start, its dark.
struct DirectFrame
{
    int fd = -1;
    qint64 offset = 0;
    const float* dark = nullptr;
};

// What one thread of the direct reading holds for the strip it works on.
struct Scratch
{
    std::vector<quint16> words;
    std::vector<std::uint32_t> sums;
    std::vector<quint16> ends;
    std::vector<double> a, b, c;
    std::vector<std::uint32_t> counts;
    std::vector<float> values;
};

QString sizeText(int width, int height)
{
    return QString("%1 × %2").arg(width).arg(height);
}

QString label(const StackInput& input)
{
    return QFileInfo(input.path).fileName();
}

QJsonObject inputJson(const StackInput& input, int width, int height, double exposure)
{
    QJsonObject o;
    o["path"] = QFileInfo(input.path).absoluteFilePath();
    o["picture"] = input.picture + 1;
    o["width"] = width;
    o["height"] = height;
    o["exposure"] = exposure;
    return o;
}

// The frames' name in a picture's name: "run001–run100", "seq #1–#200", "run001".
QString rangeName(const std::vector<StackInput>& inputs)
{
    auto base = [](const StackInput& in) { return QFileInfo(in.path).completeBaseName(); };
    bool oneFile = true;
    for (const StackInput& in : inputs)
        oneFile = oneFile && in.path == inputs.front().path;
    const StackInput& first = inputs.front();
    const StackInput& last = inputs.back();
    if (inputs.size() == 1)
        return first.picture == 0 ? base(first) : base(first) + QString(" #%1").arg(first.picture + 1);
    if (oneFile)
        return base(first) + QString(" #%1–#%2").arg(first.picture + 1).arg(last.picture + 1);
    auto one = [&](const StackInput& in) {
        return in.picture == 0 ? base(in) : base(in) + QString(" #%1").arg(in.picture + 1);
    };
    return one(first) + "–" + one(last);
}

bool headerSize(const QString& path, int* width, int* height)
{
    std::unique_ptr<ImgData> reader(createImgData(detectFileType(path)));
    return reader && reader->readHeader(path, width, height);
}

class Run
{
public:
    explicit Run(const StackRequest& r)
        : req(r)
    {
    }

    StackResult go();

private:
    // Whether the caller has asked the run to stop; read from any thread.
    bool cancelAsked() const { return req.cancel && req.cancel->load(std::memory_order_relaxed); }
    bool stopped()
    {
        if (cancelAsked())
            cancelled = true;
        return cancelled;
    }
    // Whether a frame of this size may join the others: the first sets the size, a later one of another
    // size is refused with both names (error set).
    bool sizeFits(const StackInput& input, int w, int h)
    {
        if (width < 0) {
            width = w;
            height = h;
            sizeOwner = label(input);
        } else if (w != width || h != height) {
            error = QString("%1 is %2, %3 is %4").arg(label(input), sizeText(w, h), sizeOwner, sizeText(width, height));
            return false;
        }
        return true;
    }
    void frameDone()
    {
        ++done;
        if (req.progress)
            req.progress(done, total);
    }
    // Reads a frame into the held reader; its words, or null with the error set. With next, and threads
    // allowed, the frame after it is read on a thread of its own while this one is folded.
    const quint16* read(const StackInput& input, const StackInput* next = nullptr);
    // Calls part(begin, end) over pixel ranges covering 0..count, on the threads the request allows.
    template <typename F> void pass(qint64 count, const F& part) const;

    bool loadDarks();
    bool loadFlat();
    // The master dark for a frame of this exposure; null when there is none to subtract. Sets the error
    // (and gives null) when a dark folder has none of that exposure.
    const float* darkFor(const StackInput& input, double exposure, bool* refused);
    // The mean of the frames minus their darks, in double.
    bool meanOf(const std::vector<StackInput>& frames, std::vector<double>* mean, QJsonArray* listed);
    // Without a dark the median's values are the words themselves, kept as words and selected bit by bit.
    bool medianAsWords() const
    {
        return req.darks.empty() && !req.darkPicture && req.darkFolder.isEmpty() && req.inputs.size() <= 65535;
    }
    qint64 stripRows(int w, int h) const
    {
        const qint64 valueBytes = medianAsWords() ? qint64(sizeof(quint16)) : qint64(sizeof(float));
        const qint64 rowBytes = qint64(req.inputs.size()) * w * valueBytes;
        return std::clamp<qint64>(qint64(req.medianBytes) / std::max<qint64>(1, rowBytes), 1, std::max(1, h));
    }
    qint64 stripCount(int w, int h) const
    {
        const qint64 rows = stripRows(w, h);
        return (h + rows - 1) / rows;
    }
    bool fold();
    bool clippedMean();
    bool median();

    // The direct reading: every input an ITEX picture whose words lie whole in its file, read a strip of
    // rows at a time straight from the file (pread at the rows' offset), every frame's rows of a strip
    // folded into accumulators that stay in the cache, the strips shared out among the threads. Each
    // pixel still takes its frames in order, so the values are those of the frame-by-frame reading.
    // False without an error: some input is to be read the usual way (nothing is then kept of the look).
    bool scanInputs();
    void closeFiles();
    // Runs chunk(scratch, top, rows) over strips of rows covering the picture, on the threads allowed;
    // each strip reads every frame's rows readsPerRow times, which progress counts as phaseCount reads.
    template <typename Chunk> bool overStrips(qint64 rows, int readsPerRow, int phaseCount, const Chunk& chunk);
    // Reads count words of input k from pixel first on (rows rows of it); false when the run is to stop.
    bool take(size_t k, qint64 first, qint64 count, quint16* to, qint64 rows);
    // The result's values of pixels first.. of a strip, from their values before float, the flat applied.
    void finishStrip(const double* v, qint64 first, qint64 count);
    bool foldDirect();
    bool clippedMeanDirect();
    bool medianDirect();

    const StackRequest& req;
    int done = 0;
    int total = 0;
    qint64 expectedStrips = 1;
    bool cancelled = false;
    QString error;
    int width = -1;
    int height = -1;
    QString sizeOwner;
    std::unique_ptr<ImgData> held;
    double heldExposure = 0;
    // The frame before the held one, whose memory the next read takes; and the read running ahead.
    std::unique_ptr<ImgData> spare;
    std::future<LoadResult> ahead;
    StackInput aheadInput;

    std::vector<float> dark;                          // one dark for every frame
    std::map<double, std::vector<float>> darkByExposure; // from a folder
    std::vector<StackInput> folderDarks;
    std::vector<float> flat;

    std::vector<double> acc; // the result before it becomes float
    std::vector<std::uint8_t> saturated;
    bool anySaturated = false;
    QJsonArray inputsJson;
    QJsonArray darksJson;
    QJsonArray flatsJson;

    std::vector<DirectFrame> direct;
    // The result's values as the direct reading makes them, strip by strip; finished once it has.
    std::vector<float> made;
    bool finished = false;
    std::map<QString, int> files;
    std::atomic<bool> halt{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> sawSaturated{false};
    std::atomic<qint64> unitsDone{0};
    std::mutex errorMutex;
    std::thread::id caller;
    qint64 unitsTotal = 1;
    int phaseBase = 0;
    int phaseTotal = 0;
};

const quint16* Run::read(const StackInput& input, const StackInput* next)
{
    LoadResult r;
    if (ahead.valid()) {
        r = ahead.get();
        if (aheadInput.path != input.path || aheadInput.picture != input.picture)
            r = loadImgFile(input.path, input.picture, r.img ? r.img.get() : spare.get());
    } else {
        r = loadImgFile(input.path, input.picture, spare ? spare.get() : held.get());
    }
    // The frame folded last is done with: its memory serves the read after this one.
    spare = std::move(held);
    if (next && req.threads != 1 && r.img) {
        aheadInput = *next;
        ahead = std::async(std::launch::async, [next = *next, donor = std::move(spare)]() {
            return loadImgFile(next.path, next.picture, donor.get());
        });
    }
    if (!r.img) {
        error = label(input) + ": " + r.failure.text;
        return nullptr;
    }
    const quint16* words = r.img->rawWords();
    if (!words) {
        error = label(input) + ": its pixels are not kept as words";
        return nullptr;
    }
    if (!sizeFits(input, r.img->width, r.img->height))
        return nullptr;
    heldExposure = r.img->exposureTime;
    held = std::move(r.img);
    return words;
}

template <typename F> void Run::pass(qint64 count, const F& part) const
{
    if (req.threads == 1) {
        part(0, count);
        return;
    }
    // Pieces of whole rows' worth, so that threads never share a cache line of an accumulator.
    WorkerPool::run(count, 4096, [&](int, qint64 begin, qint64 end) { part(begin, end); });
}

const float* Run::darkFor(const StackInput& input, double exposure, bool* refused)
{
    *refused = false;
    if (!req.darkFolder.isEmpty()) {
        auto it = darkByExposure.find(exposure);
        if (it == darkByExposure.end()) {
            error = QString("%1: no dark in %2 has its exposure time %3")
                        .arg(label(input), QDir::toNativeSeparators(req.darkFolder), QString::number(exposure));
            *refused = true;
            return nullptr;
        }
        return it->second.data();
    }
    return dark.empty() ? nullptr : dark.data();
}

bool Run::meanOf(const std::vector<StackInput>& frames, std::vector<double>* mean, QJsonArray* listed)
{
    for (size_t k = 0; k < frames.size(); ++k) {
        const StackInput& f = frames[k];
        if (stopped())
            return false;
        const quint16* w = read(f, k + 1 < frames.size() ? &frames[k + 1] : nullptr);
        if (!w)
            return false;
        bool refused = false;
        const float* d = darkFor(f, heldExposure, &refused);
        if (refused)
            return false;
        listed->append(inputJson(f, width, height, heldExposure));
        const qint64 n = qint64(width) * height;
        if (mean->empty())
            mean->assign(size_t(n), 0.0);
        double* m = mean->data();
        pass(n, [&](qint64 b, qint64 e) {
            if (d)
                for (qint64 i = b; i < e; ++i)
                    m[i] += double(w[i]) - double(d[i]);
            else
                for (qint64 i = b; i < e; ++i)
                    m[i] += double(w[i]);
        });
        frameDone();
    }
    const double count = double(frames.size());
    for (double& v : *mean)
        v /= count;
    return true;
}

bool Run::loadDarks()
{
    if (req.darkPicture) {
        const DerivedPicture& p = *req.darkPicture;
        width = p.width;
        height = p.height;
        sizeOwner = p.name.isEmpty() ? QString("the dark") : p.name;
        dark = p.values;
        return true;
    }
    if (!req.darks.empty()) {
        std::vector<double> mean;
        // The darks themselves are not corrected: dark stays empty while they are read.
        if (!meanOf(req.darks, &mean, &darksJson))
            return false;
        dark.assign(mean.begin(), mean.end());
        return true;
    }
    if (!req.darkFolder.isEmpty()) {
        std::map<double, std::vector<StackInput>> groups;
        std::map<double, std::vector<double>> sums;
        for (size_t k = 0; k < folderDarks.size(); ++k) {
            const StackInput& f = folderDarks[k];
            if (stopped())
                return false;
            const quint16* w = read(f, k + 1 < folderDarks.size() ? &folderDarks[k + 1] : nullptr);
            if (!w)
                return false;
            groups[heldExposure].push_back(f);
            darksJson.append(inputJson(f, width, height, heldExposure));
            std::vector<double>& s = sums[heldExposure];
            const qint64 n = qint64(width) * height;
            if (s.empty())
                s.assign(size_t(n), 0.0);
            double* m = s.data();
            pass(n, [&](qint64 b, qint64 e) {
                for (qint64 i = b; i < e; ++i)
                    m[i] += double(w[i]);
            });
            frameDone();
        }
        for (auto& [exposure, s] : sums) {
            const double count = double(groups[exposure].size());
            std::vector<float>& d = darkByExposure[exposure];
            d.resize(s.size());
            for (size_t i = 0; i < s.size(); ++i)
                d[i] = float(s[i] / count);
        }
    }
    return true;
}

bool Run::loadFlat()
{
    if (req.flats.empty())
        return true;
    std::vector<double> mean;
    if (!meanOf(req.flats, &mean, &flatsJson))
        return false;
    double sum = 0;
    qint64 finite = 0;
    for (double v : mean)
        if (std::isfinite(v)) {
            sum += v;
            ++finite;
        }
    const double level = finite ? sum / double(finite) : 0.0;
    flat.resize(mean.size());
    for (size_t i = 0; i < mean.size(); ++i)
        flat[i] = float(mean[i] / level);
    return true;
}

void markSaturated(const quint16* w, std::uint8_t* sat, qint64 b, qint64 e, bool* any)
{
    // Most frames have no saturated pixel: look first, mark only where one is.
    // A count, not a flag: the compiler turns this loop into vector compares.
    std::uint32_t seen = 0;
    for (qint64 i = b; i < e; ++i)
        seen += std::uint32_t(w[i] == saturatedWord);
    if (seen == 0)
        return;
    for (qint64 i = b; i < e; ++i)
        sat[i] |= std::uint8_t(w[i] == saturatedWord);
    *any = true;
}

// Adds count words into their sums, and gives how many of them were saturated: one pass over the words,
// in the widest vectors the processor has. (Not under the sanitizers: the choice of version is made while
// the program is loaded, before their run-time is there.)
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ITEX_ONE_VERSION
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ITEX_ONE_VERSION
#endif
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(ITEX_ONE_VERSION)
__attribute__((target_clones("avx2", "default")))
#endif
std::uint32_t
addWords(std::uint32_t* __restrict sums, const quint16* __restrict w, qint64 count)
{
    std::uint32_t seen = 0;
    for (qint64 i = 0; i < count; ++i) {
        sums[i] += w[i];
        seen += std::uint32_t(w[i] == saturatedWord);
    }
    return seen;
}

// Folds the words (minus the dark) of pixels begin..end into the accumulators, a stretch at a time so that
// the look for saturated words and the fold read the words from the cache.
template <typename Op>
void foldRange(double* __restrict a, const quint16* __restrict w, const float* __restrict d,
               std::uint8_t* __restrict sat, qint64 begin, qint64 end, bool* any, Op op)
{
    const qint64 stretch = 4096;
    for (qint64 c = begin; c < end; c += stretch) {
        const qint64 ce = std::min(end, c + stretch);
        markSaturated(w, sat, c, ce, any);
        if (d)
            for (qint64 i = c; i < ce; ++i)
                a[i] = op(a[i], double(w[i]) - double(d[i]));
        else
            for (qint64 i = c; i < ce; ++i)
                a[i] = op(a[i], double(w[i]));
    }
}

bool Run::fold()
{
    const StackOperation op = req.operation;
    for (size_t k = 0; k < req.inputs.size(); ++k) {
        const StackInput& in = req.inputs[k];
        if (stopped())
            return false;
        const quint16* w = read(in, k + 1 < req.inputs.size() ? &req.inputs[k + 1] : nullptr);
        if (!w)
            return false;
        bool refused = false;
        const float* d = darkFor(in, heldExposure, &refused);
        if (refused)
            return false;
        inputsJson.append(inputJson(in, width, height, heldExposure));
        const qint64 n = qint64(width) * height;
        if (acc.empty()) {
            const double start = op == StackOperation::Min   ? std::numeric_limits<double>::infinity()
                                 : op == StackOperation::Max ? -std::numeric_limits<double>::infinity()
                                                             : 0.0;
            acc.assign(size_t(n), start);
            saturated.assign(size_t(n), 0);
        }
        double* a = acc.data();
        std::uint8_t* sat = saturated.data();
        std::atomic<bool> any{false};
        pass(n, [&](qint64 b, qint64 e) {
            bool mine = false;
            if (op == StackOperation::Min)
                foldRange(a, w, d, sat, b, e, &mine, [](double x, double v) { return std::min(x, v); });
            else if (op == StackOperation::Max)
                foldRange(a, w, d, sat, b, e, &mine, [](double x, double v) { return std::max(x, v); });
            else
                foldRange(a, w, d, sat, b, e, &mine, [](double x, double v) { return x + v; });
            if (mine)
                any = true;
        });
        anySaturated = anySaturated || any;
        frameDone();
    }
    if (op == StackOperation::Mean) {
        const double count = double(req.inputs.size());
        for (double& v : acc)
            v /= count;
    }
    return true;
}

bool Run::clippedMean()
{
    // First reading: sum and sum of squares; second: the sum and count of the values kept.
    std::vector<double> sumSq;
    for (int round = 0; round < 2; ++round) {
        std::vector<double> kept;
        std::vector<std::uint32_t> keptCount;
        if (round == 1) {
            kept.assign(acc.size(), 0.0);
            keptCount.assign(acc.size(), 0);
        }
        for (size_t k = 0; k < req.inputs.size(); ++k) {
            const StackInput& in = req.inputs[k];
            if (stopped())
                return false;
            const size_t after = k + 1 < req.inputs.size() ? k + 1 : round == 0 ? 0 : req.inputs.size();
            const quint16* w = read(in, after < req.inputs.size() ? &req.inputs[after] : nullptr);
            if (!w)
                return false;
            bool refused = false;
            const float* d = darkFor(in, heldExposure, &refused);
            if (refused)
                return false;
            const qint64 n = qint64(width) * height;
            if (round == 0) {
                inputsJson.append(inputJson(in, width, height, heldExposure));
                if (acc.empty()) {
                    acc.assign(size_t(n), 0.0);
                    sumSq.assign(size_t(n), 0.0);
                    saturated.assign(size_t(n), 0);
                }
                double* a = acc.data();
                double* q = sumSq.data();
                std::uint8_t* sat = saturated.data();
                std::atomic<bool> any{false};
                pass(n, [&](qint64 b, qint64 e) {
                    bool mine = false;
                    markSaturated(w, sat, b, e, &mine);
                    if (mine)
                        any = true;
                    for (qint64 i = b; i < e; ++i) {
                        const double v = d ? double(w[i]) - double(d[i]) : double(w[i]);
                        a[i] += v;
                        q[i] += v * v;
                    }
                });
                anySaturated = anySaturated || any;
            } else {
                // acc holds the mean, sumSq kappa times the standard deviation.
                const double* m = acc.data();
                const double* r = sumSq.data();
                double* s = kept.data();
                std::uint32_t* c = keptCount.data();
                pass(n, [&](qint64 b, qint64 e) {
                    for (qint64 i = b; i < e; ++i) {
                        const double v = d ? double(w[i]) - double(d[i]) : double(w[i]);
                        if (std::abs(v - m[i]) <= r[i]) {
                            s[i] += v;
                            ++c[i];
                        }
                    }
                });
            }
            frameDone();
        }
        const double count = double(req.inputs.size());
        if (round == 0) {
            for (size_t i = 0; i < acc.size(); ++i) {
                const double mean = acc[i] / count;
                const double var = std::max(0.0, sumSq[i] / count - mean * mean);
                acc[i] = mean;
                sumSq[i] = req.kappa * std::sqrt(var);
            }
        } else {
            // A pixel whose values all lie outside (possible only by rounding) keeps its plain mean.
            for (size_t i = 0; i < acc.size(); ++i)
                if (keptCount[i] > 0)
                    acc[i] = kept[i] / double(keptCount[i]);
        }
    }
    return true;
}

// The medians of the pixels of blocks begin..end of a strip of words (frame k's words at k * strip): the
// middle word found bit by bit from the top, as the largest value with at most that many words below it,
// each step one count over the frames that runs across a block's pixels in vector compares. An even count
// takes the next word too: the same one where enough words equal it, else the smallest word above it.
void selectWordMedians(const quint16* all, qint64 strip, int frames, double* out, qint64 begin, qint64 end)
{
    const int half = frames / 2;
    const int rank = frames % 2 ? half : half - 1;
    quint16 answer[medianBlock];
    quint16 trial[medianBlock];
    quint16 below[medianBlock];
    quint16 above[medianBlock];
    for (qint64 block = begin; block < end; ++block) {
        const qint64 p0 = block * medianBlock;
        const int count = int(std::min<qint64>(medianBlock, strip - p0));
        std::fill_n(answer, medianBlock, quint16(0));
        for (int bit = 15; bit >= 0; --bit) {
            for (int j = 0; j < medianBlock; ++j) {
                trial[j] = quint16(answer[j] | (1u << bit));
                below[j] = 0;
            }
            for (int k = 0; k < frames; ++k) {
                const quint16* src = all + qint64(k) * strip + p0;
                for (int j = 0; j < count; ++j)
                    below[j] = quint16(below[j] + (src[j] < trial[j]));
            }
            for (int j = 0; j < medianBlock; ++j)
                answer[j] = below[j] <= rank ? trial[j] : answer[j];
        }
        if (frames % 2) {
            for (int j = 0; j < count; ++j)
                out[p0 + j] = answer[j];
            continue;
        }
        for (int j = 0; j < medianBlock; ++j) {
            below[j] = 0;
            above[j] = 65535;
        }
        for (int k = 0; k < frames; ++k) {
            const quint16* src = all + qint64(k) * strip + p0;
            for (int j = 0; j < count; ++j) {
                below[j] = quint16(below[j] + (src[j] <= answer[j]));
                above[j] = std::min(above[j], src[j] > answer[j] ? src[j] : quint16(65535));
            }
        }
        for (int j = 0; j < count; ++j) {
            const double next = below[j] > rank + 1 ? answer[j] : above[j];
            out[p0 + j] = (double(answer[j]) + next) / 2;
        }
    }
}

// The medians of the pixels of blocks begin..end of a strip of floats (frame k's values at k * strip), each
// pixel's values gathered and the middle one selected; an even count takes the mean of the two middle ones.
void selectFloatMedians(const float* all, qint64 strip, size_t frames, double* out, qint64 begin, qint64 end)
{
    std::vector<float> gathered(size_t(medianBlock) * frames);
    for (qint64 block = begin; block < end; ++block) {
        const qint64 p0 = block * medianBlock;
        const int count = int(std::min<qint64>(medianBlock, strip - p0));
        for (size_t k = 0; k < frames; ++k) {
            const float* src = all + qint64(k) * strip + p0;
            for (int j = 0; j < count; ++j)
                gathered[size_t(j) * frames + k] = src[j];
        }
        for (int j = 0; j < count; ++j) {
            float* v = gathered.data() + size_t(j) * frames;
            const size_t half = frames / 2;
            std::nth_element(v, v + half, v + frames);
            double m = v[half];
            if (frames % 2 == 0)
                m = (m + double(*std::max_element(v, v + half))) / 2;
            out[p0 + j] = m;
        }
    }
}

bool Run::median()
{
    const size_t frames = req.inputs.size();
    // The size is known only from the first frame (or the dark); a strip's rows follow from it.
    qint64 rows = 0;
    qint64 strip = 0;
    const bool asWords = medianAsWords();
    std::vector<float> values;
    std::vector<quint16> words;
    for (qint64 top = 0;;) {
        for (size_t k = 0; k < frames; ++k) {
            const StackInput& in = req.inputs[k];
            if (stopped())
                return false;
            // The strip after this one reads the frames again from the first.
            const bool lastStrip = rows > 0 && top + rows >= height;
            const size_t after = k + 1 < frames ? k + 1 : lastStrip ? frames : 0;
            const quint16* w = read(in, after < frames ? &req.inputs[after] : nullptr);
            if (!w)
                return false;
            bool refused = false;
            const float* d = darkFor(in, heldExposure, &refused);
            if (refused)
                return false;
            const qint64 n = qint64(width) * height;
            if (acc.empty()) {
                rows = stripRows(width, height);
                const qint64 strips = stripCount(width, height);
                total += int(frames) * int(strips - expectedStrips);
                acc.assign(size_t(n), 0.0);
                saturated.assign(size_t(n), 0);
                if (asWords)
                    words.resize(size_t(rows * width) * frames);
                else
                    values.resize(size_t(rows * width) * frames);
            }
            if (top == 0)
                inputsJson.append(inputJson(in, width, height, heldExposure));
            strip = std::min<qint64>(rows, height - top) * width;
            const qint64 first = top * width;
            float* to = asWords ? nullptr : values.data() + qint64(k) * strip;
            quint16* toWords = asWords ? words.data() + qint64(k) * strip : nullptr;
            std::uint8_t* sat = saturated.data() + first;
            const quint16* from = w + first;
            const float* dd = d ? d + first : nullptr;
            std::atomic<bool> any{false};
            pass(strip, [&](qint64 b, qint64 e) {
                bool mine = false;
                markSaturated(from, sat, b, e, &mine);
                if (mine)
                    any = true;
                if (toWords)
                    std::copy(from + b, from + e, toWords + b);
                else
                    for (qint64 i = b; i < e; ++i)
                        to[i] = dd ? float(double(from[i]) - double(dd[i])) : float(from[i]);
            });
            anySaturated = anySaturated || any;
            frameDone();
        }
        double* out = acc.data() + top * width;
        const qint64 blocks = (strip + medianBlock - 1) / medianBlock;
        auto part = [&](qint64 b, qint64 e) { selectFloatMedians(values.data(), strip, frames, out, b, e); };
        auto wordPart = [&](qint64 b, qint64 e) { selectWordMedians(words.data(), strip, int(frames), out, b, e); };
        if (req.threads == 1 && asWords)
            wordPart(0, blocks);
        else if (req.threads == 1)
            part(0, blocks);
        else if (asWords)
            WorkerPool::run(blocks, 1, [&](int, qint64 b, qint64 e) { wordPart(b, e); }, strip * qint64(frames));
        else
            WorkerPool::run(blocks, 1, [&](int, qint64 b, qint64 e) { part(b, e); }, strip * qint64(frames));
        top += rows;
        if (top >= height)
            break;
    }
    return true;
}

bool Run::scanInputs()
{
    const int widthBefore = width;
    const int heightBefore = height;
    const QString ownerBefore = sizeOwner;
    auto usual = [&] {
        width = widthBefore;
        height = heightBefore;
        sizeOwner = ownerBefore;
        inputsJson = QJsonArray();
        direct.clear();
        closeFiles();
        return false;
    };
    for (const StackInput& in : req.inputs) {
        if (nameNotValidUtf8(in.path) || detectFileType(in.path) != 0)
            return usual();
        ImgDataITEX reader;
        reader.fileName = in.path;
        int w = 0, h = 0;
        if (!reader.readHeader(in.path, &w, &h))
            return usual();
        qint64 offset = reader.dataOffset;
        double exposure = reader.exposureTime;
        if (in.picture != 0) {
            const std::shared_ptr<const ItexIndex> index = reader.pictureIndex();
            if (!index || in.picture < 0 || in.picture >= index->count())
                return usual();
            // This picture's header alone: those after it are other inputs' to read, and reading them all
            // for every picture made a stack of a file of thousands of pictures take minutes.
            const QList<ImgDataITEX::PictureHeader> headers = reader.pictureHeaders(in.picture, 1);
            if (headers.isEmpty())
                return usual();
            w = headers.front().width;
            h = headers.front().height;
            exposure = headers.front().exposureTime;
            offset = index->pictures[in.picture].dataOffset();
        }
        // A picture its file does not hold whole is refused by the usual reading, with its reason.
        if (w <= 0 || h <= 0 || reader.file.size() - offset < qint64(w) * h * 2)
            return usual();
        if (!sizeFits(in, w, h))
            return false;
        bool refused = false;
        const float* d = darkFor(in, exposure, &refused);
        if (refused)
            return false;
        auto it = files.find(in.path);
        if (it == files.end()) {
            const int fd = ::open(QFile::encodeName(in.path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return usual();
            it = files.emplace(in.path, fd).first;
        }
        inputsJson.append(inputJson(in, w, h, exposure));
        direct.push_back({it->second, offset, d});
    }
    return true;
}

void Run::closeFiles()
{
    for (const auto& [path, fd] : files)
        ::close(fd);
    files.clear();
}

bool Run::take(size_t k, qint64 first, qint64 count, quint16* to, qint64 rows)
{
    if (halt.load(std::memory_order_relaxed))
        return false;
    if (cancelAsked()) {
        sawCancel = true;
        halt = true;
        return false;
    }
    const DirectFrame& f = direct[k];
    char* p = reinterpret_cast<char*>(to);
    qint64 want = count * 2;
    qint64 at = f.offset + first * 2;
    while (want > 0) {
        const ssize_t got = ::pread(f.fd, p, size_t(want), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const std::lock_guard<std::mutex> lock(errorMutex);
            if (error.isEmpty())
                error = label(req.inputs[k]) + ": " + QString::fromLocal8Bit(std::strerror(errno));
            halt = true;
            return false;
        }
        // A file cut short since its header was read: the words it no longer holds are 0, as when it
        // is read whole.
        if (got == 0) {
            std::memset(p, 0, size_t(want));
            break;
        }
        p += got;
        want -= got;
        at += got;
    }
    qFromLittleEndian<quint16>(to, count, to);
    const qint64 units = unitsDone.fetch_add(rows, std::memory_order_relaxed) + rows;
    if (req.progress && std::this_thread::get_id() == caller) {
        const int now = phaseBase + int(units * phaseTotal / unitsTotal);
        if (now > done) {
            done = now;
            req.progress(done, total);
        }
    }
    return true;
}

template <typename Chunk> bool Run::overStrips(qint64 rows, int readsPerRow, int phaseCount, const Chunk& chunk)
{
    rows = std::clamp<qint64>(rows, 1, height);
    const qint64 strips = (height + rows - 1) / rows;
    const qint64 frames = qint64(direct.size());
    phaseBase = done;
    phaseTotal = phaseCount;
    unitsTotal = qint64(height) * readsPerRow * frames;
    unitsDone = 0;
    caller = std::this_thread::get_id();
    std::atomic<qint64> next{0};
    // Each thread takes the next strip not yet taken, so that a thread slowed by the machine's other work
    // holds up no other; progress is told by the calling thread, which takes strips to the last.
    auto piece = [&](int, qint64, qint64) {
        Scratch scratch;
        for (;;) {
            const qint64 s = next.fetch_add(1);
            if (s >= strips || halt.load(std::memory_order_relaxed))
                return;
            const qint64 top = s * rows;
            if (!chunk(scratch, top, std::min(rows, qint64(height) - top)))
                return;
        }
    };
    const int pieces = req.threads == 1 ? 1 : WorkerPool::pieces();
    if (pieces <= 1)
        piece(0, 0, 1);
    else
        WorkerPool::run(pieces, 1, piece, qint64(width) * height * frames);
    anySaturated = anySaturated || sawSaturated;
    if (sawCancel)
        cancelled = true;
    if (halt)
        return false;
    if (req.progress && done < phaseBase + phaseTotal) {
        done = phaseBase + phaseTotal;
        req.progress(done, total);
    }
    finished = true;
    return true;
}

void Run::finishStrip(const double* v, qint64 first, qint64 count)
{
    float* out = made.data() + first;
    if (flat.empty()) {
        for (qint64 i = 0; i < count; ++i)
            out[i] = float(v[i]);
        return;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float* f = flat.data() + first;
    for (qint64 i = 0; i < count; ++i)
        out[i] = (f[i] == 0 || !std::isfinite(f[i])) ? nan : float(v[i] / double(f[i]));
}

bool Run::foldDirect()
{
    const StackOperation op = req.operation;
    const qint64 n = qint64(width) * height;
    const size_t frames = direct.size();
    const bool dark = direct.front().dark != nullptr;
    const double count = double(frames);
    const bool mean = op == StackOperation::Mean;
    made.resize(size_t(n));
    saturated.assign(size_t(n), 0);
    auto chunk = [&](Scratch& s, qint64 top, qint64 rows) {
        const qint64 first = top * qint64(width);
        const qint64 m = rows * width;
        s.words.resize(size_t(m));
        s.c.resize(size_t(m));
        quint16* w = s.words.data();
        std::uint8_t* sat = saturated.data() + first;
        double* out = s.c.data();
        bool mine = false;
        if (!dark && (op == StackOperation::Mean || op == StackOperation::Sum)) {
            // Exact integer sums, into double every exactFrames frames: the same values as a sum in double.
            s.sums.assign(size_t(m), 0);
            std::uint32_t* u = s.sums.data();
            if (frames > size_t(exactFrames))
                s.a.assign(size_t(m), 0.0);
            for (size_t k = 0; k < frames; ++k) {
                if (!take(k, first, m, w, rows))
                    return false;
                if (addWords(u, w, m) > 0)
                    markSaturated(w, sat, 0, m, &mine);
                if ((k + 1) % exactFrames == 0 && k + 1 < frames) {
                    for (qint64 i = 0; i < m; ++i)
                        s.a[size_t(i)] += double(u[i]);
                    std::fill_n(u, m, 0u);
                }
            }
            if (frames > size_t(exactFrames))
                for (qint64 i = 0; i < m; ++i)
                    out[i] = s.a[size_t(i)] + double(u[i]);
            else
                for (qint64 i = 0; i < m; ++i)
                    out[i] = double(u[i]);
            if (mean)
                for (qint64 i = 0; i < m; ++i)
                    out[i] /= count;
        } else if (!dark) {
            const bool lowest = op == StackOperation::Min;
            s.ends.assign(size_t(m), lowest ? quint16(65535) : quint16(0));
            quint16* e = s.ends.data();
            for (size_t k = 0; k < frames; ++k) {
                if (!take(k, first, m, w, rows))
                    return false;
                markSaturated(w, sat, 0, m, &mine);
                if (lowest)
                    for (qint64 i = 0; i < m; ++i)
                        e[i] = std::min(e[i], w[i]);
                else
                    for (qint64 i = 0; i < m; ++i)
                        e[i] = std::max(e[i], w[i]);
            }
            for (qint64 i = 0; i < m; ++i)
                out[i] = double(e[i]);
        } else {
            const double start = op == StackOperation::Min   ? std::numeric_limits<double>::infinity()
                                 : op == StackOperation::Max ? -std::numeric_limits<double>::infinity()
                                                             : 0.0;
            s.a.assign(size_t(m), start);
            double* a = s.a.data();
            for (size_t k = 0; k < frames; ++k) {
                if (!take(k, first, m, w, rows))
                    return false;
                const float* d = direct[k].dark ? direct[k].dark + first : nullptr;
                if (op == StackOperation::Min)
                    foldRange(a, w, d, sat, 0, m, &mine, [](double x, double v) { return std::min(x, v); });
                else if (op == StackOperation::Max)
                    foldRange(a, w, d, sat, 0, m, &mine, [](double x, double v) { return std::max(x, v); });
                else
                    foldRange(a, w, d, sat, 0, m, &mine, [](double x, double v) { return x + v; });
            }
            std::copy_n(a, m, out);
            if (mean)
                for (qint64 i = 0; i < m; ++i)
                    out[i] /= count;
        }
        finishStrip(out, first, m);
        if (mine)
            sawSaturated = true;
        return true;
    };
    return overStrips(foldStripPixels / std::max(1, width), 1, int(frames), chunk);
}

bool Run::clippedMeanDirect()
{
    const qint64 n = qint64(width) * height;
    const size_t frames = direct.size();
    const double count = double(frames);
    made.resize(size_t(n));
    saturated.assign(size_t(n), 0);
    auto chunk = [&](Scratch& s, qint64 top, qint64 rows) {
        const qint64 first = top * qint64(width);
        const qint64 m = rows * width;
        s.words.resize(size_t(m));
        quint16* w = s.words.data();
        std::uint8_t* sat = saturated.data() + first;
        // First reading: sum and sum of squares; second: the sum and count of the values kept.
        s.a.assign(size_t(m), 0.0);
        s.b.assign(size_t(m), 0.0);
        double* a = s.a.data();
        double* q = s.b.data();
        bool mine = false;
        for (size_t k = 0; k < frames; ++k) {
            if (!take(k, first, m, w, rows))
                return false;
            const float* d = direct[k].dark ? direct[k].dark + first : nullptr;
            markSaturated(w, sat, 0, m, &mine);
            for (qint64 i = 0; i < m; ++i) {
                const double v = d ? double(w[i]) - double(d[i]) : double(w[i]);
                a[i] += v;
                q[i] += v * v;
            }
        }
        if (mine)
            sawSaturated = true;
        // a holds the mean, q kappa times the standard deviation.
        for (qint64 i = 0; i < m; ++i) {
            const double mean = a[i] / count;
            const double var = std::max(0.0, q[i] / count - mean * mean);
            a[i] = mean;
            q[i] = req.kappa * std::sqrt(var);
        }
        s.c.assign(size_t(m), 0.0);
        s.counts.assign(size_t(m), 0);
        double* kept = s.c.data();
        std::uint32_t* c = s.counts.data();
        for (size_t k = 0; k < frames; ++k) {
            if (!take(k, first, m, w, rows))
                return false;
            const float* d = direct[k].dark ? direct[k].dark + first : nullptr;
            for (qint64 i = 0; i < m; ++i) {
                const double v = d ? double(w[i]) - double(d[i]) : double(w[i]);
                if (std::abs(v - a[i]) <= q[i]) {
                    kept[i] += v;
                    ++c[i];
                }
            }
        }
        // A pixel whose values all lie outside (possible only by rounding) keeps its plain mean.
        for (qint64 i = 0; i < m; ++i)
            kept[i] = c[i] > 0 ? kept[i] / double(c[i]) : a[i];
        finishStrip(kept, first, m);
        return true;
    };
    return overStrips(foldStripPixels / std::max(1, width), 2, 2 * int(frames), chunk);
}

bool Run::medianDirect()
{
    const qint64 n = qint64(width) * height;
    const size_t frames = direct.size();
    const bool asWords = medianAsWords();
    const qint64 strips = stripCount(width, height);
    total += int(frames) * int(strips - expectedStrips);
    made.resize(size_t(n));
    saturated.assign(size_t(n), 0);
    // The request's bound shared among the threads; within it, strips small enough for the cache.
    const int pieces = req.threads == 1 ? 1 : WorkerPool::pieces();
    const qint64 valueBytes = asWords ? 2 : 4;
    const qint64 rowBytes = qint64(frames) * width * valueBytes;
    const qint64 rows =
        std::max<qint64>(1, std::min(stripRows(width, height) / pieces, medianStripBytes / std::max<qint64>(1, rowBytes)));
    auto chunk = [&](Scratch& s, qint64 top, qint64 stripRowsNow) {
        const qint64 first = top * qint64(width);
        const qint64 m = stripRowsNow * width;
        std::uint8_t* sat = saturated.data() + first;
        s.c.resize(size_t(m));
        double* out = s.c.data();
        const qint64 blocks = (m + medianBlock - 1) / medianBlock;
        bool mine = false;
        if (asWords) {
            s.words.resize(size_t(m) * frames);
            for (size_t k = 0; k < frames; ++k) {
                quint16* w = s.words.data() + qint64(k) * m;
                if (!take(k, first, m, w, stripRowsNow))
                    return false;
                markSaturated(w, sat, 0, m, &mine);
            }
            selectWordMedians(s.words.data(), m, int(frames), out, 0, blocks);
        } else {
            s.words.resize(size_t(m));
            s.values.resize(size_t(m) * frames);
            quint16* w = s.words.data();
            for (size_t k = 0; k < frames; ++k) {
                if (!take(k, first, m, w, stripRowsNow))
                    return false;
                markSaturated(w, sat, 0, m, &mine);
                const float* d = direct[k].dark ? direct[k].dark + first : nullptr;
                float* to = s.values.data() + qint64(k) * m;
                for (qint64 i = 0; i < m; ++i)
                    to[i] = d ? float(double(w[i]) - double(d[i])) : float(w[i]);
            }
            selectFloatMedians(s.values.data(), m, frames, out, 0, blocks);
        }
        finishStrip(out, first, m);
        if (mine)
            sawSaturated = true;
        return true;
    };
    return overStrips(rows, 1, int(frames * strips), chunk);
}

StackResult Run::go()
{
    StackResult result;
    const int n = int(req.inputs.size());
    if (n == 0) {
        result.error = "no frames to stack";
        return result;
    }
    const int sources = (req.darkPicture ? 1 : 0) + (req.darks.empty() ? 0 : 1) + (req.darkFolder.isEmpty() ? 0 : 1);
    if (sources > 1) {
        result.error = "one dark at most: frames, a picture or a folder";
        return result;
    }
    if (!req.darkFolder.isEmpty()) {
        const QDir folder(req.darkFolder);
        QStringList names = folder.entryList(QDir::Files);
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString& s) { return !isFrameName(s); }),
                    names.end());
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
        if (names.isEmpty()) {
            result.error = "no dark frames in " + QDir::toNativeSeparators(req.darkFolder);
            return result;
        }
        for (const QString& name : names) {
            QString why;
            const std::vector<StackInput> pictures = picturesOf(folder.filePath(name), &why);
            if (pictures.empty()) {
                result.error = name + ": " + why;
                return result;
            }
            folderDarks.insert(folderDarks.end(), pictures.begin(), pictures.end());
        }
    }
    const bool clipped = req.operation == StackOperation::Mean && req.kappa > 0;
    total = int(req.darks.size() + folderDarks.size() + req.flats.size()) + n * (clipped ? 2 : 1);
    if (req.operation == StackOperation::Median) {
        // Each frame is read once a strip; the strips follow from the size the first frame's header gives
        // (corrected, should its pixels say otherwise, once they are read).
        int w = 0, h = 0;
        if (headerSize(req.inputs.front().path, &w, &h) && w > 0 && h > 0) {
            expectedStrips = stripCount(w, h);
            total += n * int(expectedStrips - 1);
        }
    }

    bool ok = loadDarks() && loadFlat();
    if (ok) {
        // The darks and flats are read: the frame and the read running ahead are done with.
        if (ahead.valid())
            ahead.get();
        held.reset();
        spare.reset();
        const bool isDirect = scanInputs();
        ok = error.isEmpty();
        if (ok && isDirect) {
            if (req.operation == StackOperation::Median)
                ok = medianDirect();
            else if (clipped)
                ok = clippedMeanDirect();
            else
                ok = foldDirect();
        } else if (ok) {
            if (req.operation == StackOperation::Median)
                ok = median();
            else if (clipped)
                ok = clippedMean();
            else
                ok = fold();
        }
        closeFiles();
    }
    // Nothing half made leaves a run that was stopped or refused; a read running ahead is waited for.
    if (ahead.valid())
        ahead.get();
    held.reset();
    spare.reset();
    if (!ok) {
        result.cancelled = cancelled;
        result.error = cancelled ? QString("cancelled") : error;
        return result;
    }

    DerivedPicture& p = result.picture;
    p.width = width;
    p.height = height;
    if (!finished) {
        made.resize(acc.size());
        finishStrip(acc.data(), 0, qint64(acc.size()));
    }
    p.values = std::move(made);
    qint64 saturatedCount = 0;
    if (anySaturated) {
        for (std::uint8_t s : saturated)
            saturatedCount += s;
        p.saturated = std::move(saturated);
    }

    QString name = operationName(req.operation);
    if (clipped)
        name = QString("κ-clipped mean (κ = %1)").arg(req.kappa);
    name += " of " + rangeName(req.inputs);
    if (req.darkPicture || !req.darks.empty() || !req.darkFolder.isEmpty())
        name += " − dark";
    if (!req.flats.empty())
        name += " ÷ flat";
    p.name = name;

    QJsonObject prov;
    prov["name"] = name;
    prov["software"] = stackSoftware();
    prov["operation"] = operationName(req.operation);
    if (clipped)
        prov["kappa"] = req.kappa;
    prov["width"] = width;
    prov["height"] = height;
    prov["inputs"] = inputsJson;
    prov["saturated"] = double(saturatedCount);
    if (req.darkPicture) {
        QJsonObject d;
        d["name"] = req.darkPicture->name;
        d["provenance"] = req.darkPicture->provenance;
        prov["dark"] = d;
    } else if (!req.darks.empty()) {
        QJsonObject d;
        d["inputs"] = darksJson;
        prov["dark"] = d;
    } else if (!req.darkFolder.isEmpty()) {
        QJsonObject d;
        d["folder"] = QFileInfo(req.darkFolder).absoluteFilePath();
        d["matched"] = "exposure time";
        d["inputs"] = darksJson;
        prov["dark"] = d;
    }
    if (!req.flats.empty()) {
        QJsonObject f;
        f["inputs"] = flatsJson;
        prov["flat"] = f;
    }
    p.provenance = prov;
    result.ok = true;
    return result;
}

} // namespace

StackResult runStack(const StackRequest& request)
{
    Run run(request);
    return run.go();
}

QString operationName(StackOperation operation)
{
    switch (operation) {
    case StackOperation::Mean:
        return "mean";
    case StackOperation::Sum:
        return "sum";
    case StackOperation::Min:
        return "min";
    case StackOperation::Max:
        return "max";
    case StackOperation::Median:
        return "median";
    }
    return QString();
}

bool parseOperation(const QString& name, StackOperation* operation)
{
    for (StackOperation op : {StackOperation::Mean, StackOperation::Sum, StackOperation::Min, StackOperation::Max,
                              StackOperation::Median}) {
        if (name == operationName(op)) {
            *operation = op;
            return true;
        }
    }
    return false;
}

std::vector<StackInput> picturesOf(const QString& path, QString* reason)
{
    LoadFailure failure;
    const int type = detectFileType(path, &failure);
    std::unique_ptr<ImgData> reader(createImgData(type));
    if (!reader) {
        *reason = failure.text.isEmpty() ? QString("not an image file") : failure.text;
        return {};
    }
    int w = 0, h = 0;
    if (!reader->readHeader(path, &w, &h)) {
        *reason = reader->failure().text.isEmpty() ? QString("its header can not be read") : reader->failure().text;
        return {};
    }
    std::vector<StackInput> out;
    for (int i = 0; i < reader->pictureCount(); ++i)
        out.push_back({path, i});
    return out;
}

QString stackSoftware()
{
    return QString("itexviewer ") + ITEX_VERSION;
}
