/*
 * Hands out job indexes from one shared counter, so a free worker takes the next job and long jobs
 * hold up nobody else. A second counter tells the calling thread when the last job has ended;
 * until then it waits, waking at intervals to report progress. The workers refer to locals of run,
 * so it returns only after joining them.
 */
#include "jobrunner.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void JobRunner::run(int count, const std::function<void(int)>& job, const std::function<void(int)>& progress) const
{
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            job(i);
            if (++done == count) {
                // The mutex keeps this notice from falling between the caller's test of done and
                // its wait, where it would be lost until the timeout.
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    };

    // 8 threads and 3 jobs give 3 workers; a count of 0 still asks for one, which finds nothing to
    // do.
    const int workers = std::max(1, std::min(threads, count));
    std::vector<std::thread> pool;
    pool.reserve(size_t(workers));
    // Under an address-space or thread limit not every thread can be had: the jobs run on those
    // that started, or on the calling thread when none did.
    for (int t = 0; t < workers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error& e) {
            qDebug().noquote() << QString("Only %1 of %2 worker threads could be started: %3")
                                      .arg(t).arg(workers).arg(QString::fromLocal8Bit(e.what()));
            break;
        }
    }
    if (pool.empty()) {
        auto last = std::chrono::steady_clock::now();
        for (int i = next++; i < count; i = next++) {
            job(i);
            ++done;
            const auto now = std::chrono::steady_clock::now();
            if (progress && done < count && now - last >= std::chrono::milliseconds(progressMs)) {
                progress(done);
                last = now;
            }
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < count) {
            finished.wait_for(lock, std::chrono::milliseconds(progressMs));
            if (progress && done < count) {
                // Progress runs unlocked, so a slow callback does not block the worker that ends
                // the last job.
                lock.unlock();
                progress(done);
                lock.lock();
            }
        }
    }
    for (std::thread& t : pool)
        t.join();
    if (progress)
        progress(count);
}
