#pragma once

#include <QtGlobal>

#include <functional>

// Runs count jobs (job(0) .. job(count - 1)) on up to threads worker threads, each job
// wholly on one thread, and calls progress(done) on the calling thread now and then
// while they run, and once at the end.
class JobRunner
{
public:
    int threads = 1;
    // How often progress is called while jobs run.
    int progressMs = 200;

    void run(int count, const std::function<void(int)>& job, const std::function<void(int)>& progress = {}) const;
};
