#!/usr/bin/env python3
"""The Python module's speed beside numpy, interleaved in one run (run by hand, never by the tests):

    PYTHONPATH=build/python taskset -c 3-6 /usr/bin/python3 bench/itex_python.py [read|stack|all] [rounds]
        [--numpy-core N] [--explain]

read:  itex.read of a 4096² ITEX picture against numpy.fromfile of the same bytes at the pixels'
       offset, both from the page cache, alternately.
stack: the mean of 100 pictures of 2048² (100 files) through itex.stack(...).mean(axis=0) on local
       clusters of 4 worker processes (one thread each, on the cores the process may use; the clusters
       started before the timing), one with Dask's default settings and one tuned (no compression
       between processes, the tasks handed out at once), against numpy on one core (--numpy-core):
       numpy.fromfile of every frame, then numpy.mean(axis=0) of their stack (also shown apart: the
       mean of frames already in memory); beside them Dask's own mean of the same stack
       (dask.array.mean) on each cluster, and the stack's mean in this process on numpy's core.
       --explain sums one more round's task stream.
The files are written to /dev/shm (in memory) and removed at the end. Prints the median of the rounds
for each and their ratio, with the load average before and after.
"""

import argparse
import ast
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


def cluster(tuned):
    """A local cluster of 4 worker processes of one thread, started now, pinned to the cores this process
    may use. tuned: the settings that make Dask's mean of uint16 pictures fast on one machine (see
    bench/README.md): no compression of the data between processes, and every picture's task handed to
    a worker at once, the neighbours of the reduction tree together."""
    import dask
    import distributed

    settings = {}
    if tuned:
        settings = {"distributed.comm.compression": False,
                    "distributed.scheduler.worker-saturation": float("inf")}
    with dask.config.set(settings):
        c = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                                     dashboard_address=":0", worker_dashboard_address=None, silence_logs=50)
        return c, distributed.Client(c)


def task_times(client, action):
    """Runs action, returning its time and the task stream's compute and transfer seconds by step."""
    import distributed

    with distributed.get_task_stream(client) as stream:
        t, _ = timed(action)
    steps = {}
    for task in stream.data:
        key = task["key"]
        if isinstance(key, str) and key.startswith("("):
            key = ast.literal_eval(key)
        name = (key[0] if isinstance(key, tuple) else key).rsplit("-", 1)[0]
        for part in task["startstops"]:
            k = (name, part["action"])
            steps[k] = steps.get(k, 0) + part["stop"] - part["start"]
    return t, steps


def bench_stack(folder, rounds, numpy_core, explain):
    import dask.array

    paths, offset = [], 0
    for i in range(100):
        p = os.path.join(folder, "frame_%03d.img" % i)
        offset = write_picture(p, 2048, 100 + i)
        paths.append(p)
    count = 2048 * 2048
    cluster_cores = os.sched_getaffinity(0)

    def numpy_mean():
        # On one core; the cluster's workers and scheduler keep the cores they were started on.
        os.sched_setaffinity(0, {numpy_core})
        try:
            frames = numpy.stack([numpy.fromfile(p, dtype="<u2", offset=offset, count=count) for p in paths])
            return numpy.mean(frames, axis=0).reshape(2048, 2048)
        finally:
            os.sched_setaffinity(0, cluster_cores)

    os.sched_setaffinity(0, {numpy_core})
    frames = numpy.stack([numpy.fromfile(p, dtype="<u2", offset=offset, count=count) for p in paths])
    memory_only = []
    for _ in range(rounds):
        t, _ = timed(lambda f=frames: numpy.mean(f, axis=0))
        memory_only.append(t)
    del frames
    os.sched_setaffinity(0, cluster_cores)

    def sync_mean(paths):
        # The stack's mean in this process on one core: its arithmetic alone, without scheduler or transfers.
        os.sched_setaffinity(0, {numpy_core})
        try:
            return itex.stack(paths).mean(axis=0).compute(scheduler="sync")
        finally:
            os.sched_setaffinity(0, cluster_cores)

    def ours(client):
        return client.compute(itex.stack(paths).mean(axis=0)).result()

    def dasks(client):
        # Dask's own mean of the same chunks: float64 sums and float64 counts at every step.
        return client.compute(dask.array.mean(itex.stack(paths), axis=0)).result()

    clusters = {name: cluster(name != "defaults") for name in ("defaults", "tuned")}
    try:
        reference = numpy_mean().astype(numpy.float32).tobytes()
        for name, (_, client) in clusters.items():
            for way in (ours, dasks):
                assert way(client).astype(numpy.float32).tobytes() == reference, (name, way.__name__)
        assert sync_mean(paths).astype(numpy.float32).tobytes() == reference
        times = {k: [] for k in ("numpy", "sync", "defaults", "tuned", "dask defaults", "dask tuned")}
        for _ in range(rounds):
            times["numpy"].append(timed(numpy_mean)[0])
            times["sync"].append(timed(lambda: sync_mean(paths))[0])
            for name, (_, client) in clusters.items():
                times[name].append(timed(lambda: ours(client))[0])
                times["dask " + name].append(timed(lambda: dasks(client))[0])
        if explain:
            for name, (_, client) in clusters.items():
                t, steps = task_times(client, lambda: ours(client))
                print("one more round, %s, %.0f ms; summed over the tasks (ms): %s" % (
                    name, t * 1e3, ", ".join("%s %s %.0f" % (k[0], k[1], v * 1e3) for k, v in sorted(steps.items())
                                             if v >= 0.0005)))
    finally:
        for c, client in clusters.values():
            client.close()
            c.close()
    m = {k: statistics.median(v) * 1e3 for k, v in times.items()}
    print("mean of 100 × 2048²: numpy on core %d %.0f ms (of which numpy.mean of frames in memory %.0f ms)"
          % (numpy_core, m["numpy"], statistics.median(memory_only) * 1e3))
    for name in ("defaults", "tuned"):
        print("  itex.stack(paths).mean(axis=0) on 4 processes, Dask's %s: %.0f ms, speed-up %.2f; Dask's own "
              "mean of the same stack (dask.array.mean): %.0f ms, speed-up %.2f (median of %d)"
              % (name, m[name], m["numpy"] / m[name], m["dask " + name], m["numpy"] / m["dask " + name], rounds))
    print("  the stack's mean in one process on core %d (scheduler \"sync\"): %.0f ms, %.2f × numpy's time"
          % (numpy_core, m["sync"], m["sync"] / m["numpy"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("which", nargs="?", default="all", choices=("read", "stack", "all"))
    parser.add_argument("rounds", nargs="?", type=int, default=7)
    parser.add_argument("--numpy-core", type=int, default=max(os.sched_getaffinity(0)),
                        help="the one core of numpy's runs (default: the last this process may use)")
    parser.add_argument("--explain", action="store_true", help="one more round of each cluster, its task stream summed")
    args = parser.parse_args()
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=shm) as folder:
        if args.which in ("read", "all"):
            bench_read(folder, args.rounds * 3)
        if args.which in ("stack", "all"):
            bench_stack(folder, args.rounds, args.numpy_core, args.explain)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
