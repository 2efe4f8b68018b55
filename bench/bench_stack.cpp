// The stacks against their floors, in one run, rounds interleaved:
//   bench_stack [frames] [size] [rounds] [folder] [mean]
// writes frames noise pictures of size² into the folder (a new temporary one by default; an existing folder's
// frames f000.img … are used as they are), then per round times, from the page cache:
//   floor    a plain loop that reads each file's bytes (pread into one buffer) and adds its words into doubles;
//   mean/1   runStack's mean on the calling thread alone;
//   mean     runStack's mean with the worker threads;
//   read     only the reading, on the worker threads: every file's words read (pread in strips of 16 rows
//            into a buffer that stays in the cache) and nothing done with them, the least time any program
//            that reads the frames from the page cache can take on these threads; with it the bytes read
//            and the rate, the memory bus's speed for this work;
//   median/1, median   the same for the median (its memory bound as the request's default).
// With "mean" last, the medians are left out. Prints each round and the medians in milliseconds.

#include "itexwriter.h"
#include "stackrun.h"
#include "workerpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double floorMean(const QStringList& files, int size, std::vector<double>* acc)
{
    const size_t n = size_t(size) * size_t(size);
    acc->assign(n, 0.0);
    std::vector<quint16> words(n + 4096);
    for (const QString& f : files) {
        const int fd = open(QFile::encodeName(f).constData(), O_RDONLY);
        if (fd < 0)
            return -1;
        const off_t end = lseek(fd, 0, SEEK_END);
        const off_t start = end - off_t(n * 2);
        if (pread(fd, words.data(), n * 2, start) != ssize_t(n * 2)) {
            close(fd);
            return -1;
        }
        close(fd);
        double* a = acc->data();
        const quint16* w = words.data();
        for (size_t i = 0; i < n; ++i)
            a[i] += double(w[i]);
    }
    for (double& v : *acc)
        v /= double(files.size());
    return (*acc)[n / 2];
}

// Reads every file's words from the page cache on the worker threads, a strip of rows at a time, and
// does nothing with them but look at one word (so that the reads are not left out).
double readOnly(const QStringList& files, int size)
{
    const qint64 n = qint64(size) * size;
    std::vector<int> fds;
    std::vector<off_t> starts;
    for (const QString& f : files) {
        const int fd = open(QFile::encodeName(f).constData(), O_RDONLY);
        if (fd < 0)
            return -1;
        fds.push_back(fd);
        starts.push_back(lseek(fd, 0, SEEK_END) - off_t(n * 2));
    }
    const qint64 rows = 16;
    const qint64 strips = (size + rows - 1) / rows;
    std::atomic<qint64> next{0};
    std::atomic<std::uint64_t> seen{0};
    WorkerPool::run(WorkerPool::pieces(), 1, [&](int, qint64, qint64) {
        std::vector<quint16> words(size_t(rows * size));
        std::uint64_t mine = 0;
        for (qint64 s; (s = next.fetch_add(1)) < strips;) {
            const qint64 count = std::min<qint64>(rows, size - s * rows) * size;
            for (size_t k = 0; k < fds.size(); ++k) {
                if (pread(fds[k], words.data(), size_t(count * 2), starts[k] + off_t(s * rows * size * 2)) < 0)
                    return;
                mine += words[size_t(count / 2)];
            }
        }
        seen += mine;
    }, n * qint64(files.size()));
    for (int fd : fds)
        close(fd);
    return double(seen.load());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? atoi(argv[1]) : 100;
    const int size = argc > 2 ? atoi(argv[2]) : 2048;
    const int rounds = argc > 3 ? atoi(argv[3]) : 5;
    QTemporaryDir tmp;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : tmp.path();
    QDir().mkpath(folder);
    QStringList files;
    quint32 s = 1;
    for (int k = 0; k < frames; ++k) {
        const QString f = QDir(folder).filePath(QString("f%1.img").arg(k, 3, 10, QChar('0')));
        if (!QFile::exists(f)) {
            QVector<quint16> words(qsizetype(size) * size);
            for (quint16& w : words) {
                s = s * 1664525u + 1013904223u;
                w = quint16(s >> 18); // 14-bit noise, as a camera gives
            }
            ItexFile::picture(size, size, words).write(f);
        }
        files.append(f);
    }
    auto request = [&](StackOperation op, int threads) {
        StackRequest r;
        r.operation = op;
        r.threads = threads;
        for (const QString& f : files)
            r.inputs.push_back({f, 0});
        return r;
    };
    std::map<QString, std::vector<double>> times;
    const char* names[] = {"floor", "mean/1", "mean", "read", "median/1", "median"};
    std::vector<double> acc;
    std::printf("%d frames of %d², %d pieces with the worker threads\n", frames, size, WorkerPool::pieces());
    for (int round = 0; round < rounds; ++round) {
        for (const char* name : names) {
            const QString n = name;
            if (argc > 5 && n.startsWith("median"))
                continue;
            QElapsedTimer t;
            t.start();
            if (n == "floor") {
                floorMean(files, size, &acc);
            } else if (n == "read") {
                readOnly(files, size);
            } else {
                const StackOperation op = n.startsWith("mean") ? StackOperation::Mean : StackOperation::Median;
                const StackResult r = runStack(request(op, n.endsWith("/1") ? 1 : 0));
                if (!r.ok) {
                    std::fprintf(stderr, "%s\n", qPrintable(r.error));
                    return 1;
                }
            }
            const double ms = double(t.nsecsElapsed()) / 1e6;
            times[n].push_back(ms);
            std::printf("round %d %-9s %9.1f ms\n", round, name, ms);
            std::fflush(stdout);
        }
    }
    std::printf("medians:");
    for (const char* name : names)
        if (!times[name].empty())
            std::printf("  %s %.1f", name, median(times[name]));
    const double bytes = double(frames) * size * size * 2;
    std::printf(" ms\nread: %.0f bytes in %.1f ms, %.2f GB/s on the worker threads\n", bytes, median(times["read"]),
                bytes / median(times["read"]) / 1e6);
    std::printf("mean/1 ÷ floor %.3f, mean/1 ÷ mean %.2f, median/1 ÷ median %.2f\n",
                median(times["mean/1"]) / median(times["floor"]), median(times["mean/1"]) / median(times["mean"]),
                times["median"].empty() ? 0.0 : median(times["median/1"]) / median(times["median"]));
    return 0;
}
