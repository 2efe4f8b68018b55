#include "workerpool.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <deque>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// More threads than this gain nothing on a pass that is bound by memory bandwidth.
const int builtMostPieces = 4;

int usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

class Pool
{
public:
    explicit Pool(int workers)
        : wakes(new std::condition_variable[size_t(workers)])
    {
#if defined(__linux__)
        owner = getpid();
#endif
        // Under an address-space or thread limit a thread may not be had: the pool works with those
        // it got, down to the calling thread alone.
        for (int k = 0; k < workers; ++k) {
            try {
                threads.emplace_back([this, k] { work(k + 1); });
            } catch (const std::system_error& e) {
                qDebug().noquote() << QString("Only %1 of %2 worker threads could be started: %3")
                                          .arg(k).arg(workers).arg(QString::fromLocal8Bit(e.what()));
                break;
            }
        }
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        for (size_t k = 0; k < threads.size(); ++k)
            wakes[k].notify_one();
        for (std::thread& t : threads)
            t.join();
    }

    int size() const { return int(threads.size()) + 1; }

    // A child made by fork() has none of the workers; it does everything itself.
    bool usable() const
    {
#if defined(__linux__)
        return owner == getpid();
#else
        return true;
#endif
    }

    // false, without running anything, when another thread is using the pool right now.
    bool run(int pieces, const std::function<void(int)>& piece)
    {
        bool idle = false;
        if (!busy.compare_exchange_strong(idle, true))
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = &piece;
            jobPieces = pieces;
            pending = pieces - 1;
            ++generation;
        }
        // Only the workers with a piece are woken: a woken worker with nothing to do would still take
        // a core for a moment, and the scheduler would put a worker that has a piece beside another one.
        for (int k = 1; k < pieces; ++k)
            wakes[size_t(k - 1)].notify_one();
        piece(0);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
        job = nullptr;
        busy = false;
        return true;
    }

private:
    void work(int index)
    {
        quint64 seen = 0;
        for (;;) {
            const std::function<void(int)>* mine = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wakes[size_t(index - 1)].wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                if (index < jobPieces)
                    mine = job;
            }
            if (!mine)
                continue;
            (*mine)(index);
            std::lock_guard<std::mutex> lock(mutex);
            if (--pending == 0)
                done.notify_one();
        }
    }

    std::vector<std::thread> threads;
    std::mutex mutex;
    // One per worker, so that a pass wakes only the workers it has pieces for.
    std::unique_ptr<std::condition_variable[]> wakes;
    std::condition_variable done;
    const std::function<void(int)>* job = nullptr;
    int jobPieces = 0;
    int pending = 0;
    quint64 generation = 0;
    bool stopping = false;
    std::atomic<bool> busy{false};
#if defined(__linux__)
    pid_t owner = 0;
#endif
};

int testingCores = 0;
int mostPiecesNow = builtMostPieces;

int piecesFor(int cores)
{
    // On one or two cores the second thread would only take time from the first (and from the rest of the
    // program and the system), so the pass stays on the calling thread.
    return cores <= 2 ? 1 : std::min(cores, mostPiecesNow);
}

std::unique_ptr<Pool>& poolHolder()
{
    static std::unique_ptr<Pool> instance = std::make_unique<Pool>(builtMostPieces - 1);
    return instance;
}

Pool& pool()
{
    return *poolHolder();
}

// The one thread of the background jobs, in the order they came.
class Background
{
public:
    ~Background()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            jobs.clear();
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    void add(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!started) {
            started = true;
            try {
                thread = std::thread([this] { work(); });
            } catch (const std::system_error& e) {
                qDebug().noquote() << QString("The background thread could not be started: %1")
                                          .arg(QString::fromLocal8Bit(e.what()));
                return;
            }
        }
        if (thread.joinable())
            jobs.push_back(std::move(job));
        wake.notify_one();
    }

private:
    void work()
    {
#if defined(__linux__)
        // Below the GUI thread and the workers: what it fills in can wait, a step or a repaint cannot.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::thread thread;
    bool started = false;
    bool stopping = false;
};

Background& background()
{
    static Background instance;
    return instance;
}

} // namespace

void WorkerPool::runInBackground(std::function<void()> job)
{
    background().add(std::move(job));
}

int WorkerPool::pieces()
{
    const int cores = testingCores > 0 ? testingCores : usableCores();
    const int wanted = piecesFor(cores);
    if (wanted == 1)
        return 1;
    Pool& p = pool();
    return p.usable() ? std::min(wanted, p.size()) : 1;
}

int WorkerPool::mostPieces()
{
    return mostPiecesNow;
}

void WorkerPool::setCoresForTesting(int cores)
{
    testingCores = cores;
}

void WorkerPool::setMostPiecesForTesting(int most)
{
    const int wanted = most > 0 ? most : builtMostPieces;
    std::unique_ptr<Pool>& holder = poolHolder();
    if (wanted == mostPiecesNow)
        return;
    // The old workers are joined before the new ones start.
    holder.reset();
    mostPiecesNow = wanted;
    holder = std::make_unique<Pool>(wanted - 1);
}

void WorkerPool::run(qint64 count, qint64 grain, const std::function<void(int, qint64, qint64)>& part, qint64 work)
{
    const int n = (work < 0 ? count : work) < minParallelCount ? 1 : pieces();
    if (n <= 1) {
        part(0, 0, count);
        return;
    }
    grain = std::max<qint64>(grain, 1);
    const qint64 grains = (count + grain - 1) / grain;
    const auto piece = [&](int k) {
        const qint64 begin = std::min(count, grains * k / n * grain);
        const qint64 end = k + 1 == n ? count : std::min(count, grains * (k + 1) / n * grain);
        part(k, begin, end);
    };
    // Passes started on several threads at once (the command-line converter's jobs) take turns with the
    // pool; one that finds it in use does its work alone.
    if (!pool().run(n, piece))
        part(0, 0, count);
}
