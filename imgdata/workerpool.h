#pragma once

#include <QtGlobal>

#include <functional>

// A few worker threads, started once per process, that split one pass over many rows between them
// and the calling thread. run() returns only when every part is done, so to its caller a pass looks
// like a plain function call on its own thread.
class WorkerPool
{
public:
    // Calls part(begin, end) for consecutive pieces of 0..count that together cover it exactly once,
    // each piece a multiple of grain long (except the last); piece k runs on thread k, piece 0 on the caller.
    // With one or two usable cores, for small counts, or while another thread's pass has the workers,
    // the caller does it all in one piece.
    // work: the number of pixels the whole pass touches, when a unit of count stands for many (a row).
    static void run(qint64 count, qint64 grain, const std::function<void(int piece, qint64 begin, qint64 end)>& part,
                    qint64 work = -1);

    // How many pieces run() splits a big pass into (1 when it keeps to the calling thread).
    static int pieces();
    // The most pieces any run() can have: a part's piece number is always below it, so results kept
    // per piece fit in this many places.
    static int mostPieces();

    // Below this many pixels a pass is not worth waking the workers for.
    static const qint64 minParallelCount = qint64(1) << 20;

    // For the tests and the benchmarks: split as if the machine had this many usable cores (0: as it has).
    static void setCoresForTesting(int cores);
    // For the tests: a pool of this many pieces at most, its workers started anew (0: as built). Only
    // while no pass runs.
    static void setMostPiecesForTesting(int most);

    // Work that fills something in while the program goes on: job runs on a thread of the pool's own beside
    // the workers (started at the first call, at a lower scheduling priority than the rest of the process),
    // after the jobs handed in before it, one at a time. A pass never waits for it and it never takes the
    // workers, so steps and repaints keep every piece. A job that may outlive what it fills in checks for its
    // own cancellation; jobs not yet started when the process ends are dropped.
    static void runInBackground(std::function<void()> job);
};
