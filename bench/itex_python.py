#!/usr/bin/env python3
"""The Python module's speed beside numpy, interleaved in one run (run by hand, never by the tests):

    PYTHONPATH=build/python /usr/bin/python3 bench/itex_python.py [read|stack|all] [rounds]

read:  itex.read of a 4096² ITEX picture against numpy.fromfile of the same bytes at the pixels'
       offset, both from the page cache, alternately.
stack: the mean of 100 pictures of 2048² (100 files) through itex.stack(...).mean(axis=0) on a local
       cluster of 4 worker processes (one thread each; the cluster started before the timing), against
       numpy on one core: numpy.fromfile of every frame, then numpy.mean(axis=0) of their stack (also
       shown apart: the mean of frames already in memory).
Prints the median of the rounds for each and their ratio, with the load average before and after.
"""

import os
import statistics
import sys
import tempfile
import time

import numpy

import itex

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from itexfiles import itex_bytes  # noqa: E402


def write_picture(path, size, seed):
    words = numpy.random.default_rng(seed).integers(0, 65536, size=size * size, dtype=numpy.uint16)
    text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d,Prop_ExposureTime1=0.1," % (size, size)
    with open(path, "wb") as f:
        f.write(itex_bytes(text, {2: size, 3: size}))
        f.write(words.astype("<u2").tobytes())
    return 64 + len(text)


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def bench_read(folder, rounds):
    path = os.path.join(folder, "read4096.img")
    offset = write_picture(path, 4096, 1)
    count = 4096 * 4096
    mine, theirs = [], []
    a = itex.read(path)
    b = numpy.fromfile(path, dtype="<u2", offset=offset, count=count).reshape(4096, 4096)
    assert numpy.array_equal(a, b)
    del a, b
    for _ in range(rounds):
        t, a = timed(lambda: itex.read(path))
        mine.append(t)
        del a
        t, b = timed(lambda: numpy.fromfile(path, dtype="<u2", offset=offset, count=count).reshape(4096, 4096))
        theirs.append(t)
        del b
    m, n = statistics.median(mine), statistics.median(theirs)
    print("read 4096²: itex.read %.2f ms, numpy.fromfile %.2f ms, ratio %.3f (median of %d)"
          % (m * 1e3, n * 1e3, m / n, rounds))


def bench_stack(folder, rounds):
    import distributed

    paths, offset = [], 0
    for i in range(100):
        p = os.path.join(folder, "frame_%03d.img" % i)
        offset = write_picture(p, 2048, 100 + i)
        paths.append(p)
    count = 2048 * 2048

    def numpy_mean():
        frames = numpy.stack([numpy.fromfile(p, dtype="<u2", offset=offset, count=count) for p in paths])
        return numpy.mean(frames, axis=0).reshape(2048, 2048)

    frames = numpy.stack([numpy.fromfile(p, dtype="<u2", offset=offset, count=count) for p in paths])
    memory_only = []
    for _ in range(rounds):
        t, _ = timed(lambda: numpy.mean(frames, axis=0))
        memory_only.append(t)
    del frames

    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        reference = numpy_mean()
        got = client.compute(itex.stack(paths).mean(axis=0)).result()
        assert got.astype(numpy.float32).tobytes() == reference.astype(numpy.float32).tobytes()
        mine, theirs = [], []
        for _ in range(rounds):
            t, _ = timed(lambda: client.compute(itex.stack(paths).mean(axis=0)).result())
            mine.append(t)
            t, _ = timed(numpy_mean)
            theirs.append(t)
    m, n = statistics.median(mine), statistics.median(theirs)
    print("mean of 100 × 2048²: itex.stack on 4 processes %.0f ms, numpy one core %.0f ms "
          "(of which numpy.mean of frames in memory %.0f ms), speed-up %.2f (median of %d)"
          % (m * 1e3, n * 1e3, statistics.median(memory_only) * 1e3, n / m, rounds))


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else "all"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as folder:
        if which in ("read", "all"):
            bench_read(folder, rounds * 3)
        if which in ("stack", "all"):
            bench_stack(folder, rounds)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
