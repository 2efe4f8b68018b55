#include "jobrunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    };

    const int workers = std::max(1, std::min(threads, count));
    std::vector<std::thread> pool;
    pool.reserve(size_t(workers));
    for (int t = 0; t < workers; ++t)
        pool.emplace_back(work);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < count) {
            finished.wait_for(lock, std::chrono::milliseconds(progressMs));
            if (progress && done < count) {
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
