#!/usr/bin/env python3
"""itexstack's mean and median against numpy's on the same frames, rounds interleaved.

    bench/stack_vs_numpy.py BUILD_DIR FOLDER [rounds] [mean]

FOLDER holds the frames f000.img ... (bench_stack writes them).  numpy loads them once into one
(frames, height, width) array of uint16; its times are of numpy.mean(stack, axis=0) and
numpy.median(stack, axis=0) alone, without the load.  itexstack's times are of the whole process
(start, reading every file from the page cache, the operation, the .npy written), with the worker
threads.  With "mean" last, the medians are left out.  The results are compared: numpy's mean as float32 must equal itexstack's bit for bit.

With the itex module importable (PYTHONPATH=BUILD_DIR/python), itex.stack_op("mean", files) is timed
too, in this process, on the cores the process may use (run the script under taskset -c N for one
core), against numpy.mean alone and against numpy's whole way from the files (numpy.fromfile of every
frame, numpy.stack, numpy.mean), and its result compared bit for bit as well.
"""

import glob
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

try:
    import itex
except ImportError:
    itex = None


def load(path):
    with open(path, "rb") as f:
        head = f.read(64)
    words = np.frombuffer(head, "<u2")
    text_len, width, height = int(words[1]), int(words[2]), int(words[3])
    return np.fromfile(path, "<u2", offset=64 + text_len, count=width * height).reshape(height, width)


def main():
    build, folder = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    ops = ("mean",) if len(sys.argv) > 4 and sys.argv[4] == "mean" else ("mean", "median")
    files = sorted(glob.glob(os.path.join(folder, "f*.img")))
    stack = np.stack([load(f) for f in files])
    print(f"{len(files)} frames of {stack.shape[2]} x {stack.shape[1]}; load {os.getloadavg()[0]:.1f}")
    out = os.path.join(tempfile.mkdtemp(), "r.npy")
    keys = ["numpy mean", "itexstack mean", "numpy median", "itexstack median"]
    if itex is not None:
        keys += ["numpy load+mean", "itex.stack_op mean"]
    times = {k: [] for k in keys}
    for r in range(rounds):
        if itex is not None:
            t = time.perf_counter()
            ref = np.mean(np.stack([load(f) for f in files]), axis=0)
            times["numpy load+mean"].append(time.perf_counter() - t)
            t = time.perf_counter()
            mine = itex.stack_op("mean", files)
            times["itex.stack_op mean"].append(time.perf_counter() - t)
            same = np.array_equal(mine.view(np.uint32), ref.astype(np.float32).view(np.uint32))
            print(f"round {r} stack_op: numpy load+mean {times['numpy load+mean'][-1]*1000:.0f} ms, "
                  f"itex.stack_op {times['itex.stack_op mean'][-1]*1000:.0f} ms, same bits: {same}", flush=True)
        for op in ops:
            t = time.perf_counter()
            ref = np.mean(stack, axis=0) if op == "mean" else np.median(stack, axis=0)
            times["numpy " + op].append(time.perf_counter() - t)
            t = time.perf_counter()
            subprocess.run([os.path.join(build, "bin", "itexstack"), "--op", op, "--overwrite", "--out", out] + files,
                           check=True)
            times["itexstack " + op].append(time.perf_counter() - t)
            mine = np.load(out)
            same = np.array_equal(mine.view(np.uint32), ref.astype(np.float32).view(np.uint32))
            print(f"round {r} {op}: numpy {times['numpy ' + op][-1]*1000:.0f} ms, "
                  f"itexstack {times['itexstack ' + op][-1]*1000:.0f} ms, same bits: {same}", flush=True)
    med = {k: sorted(v)[len(v) // 2] * 1000 if v else float("nan") for k, v in times.items()}
    print("medians (ms): " + ", ".join(f"{k} {v:.0f}" for k, v in med.items()))
    print(f"numpy mean / itexstack mean {med['numpy mean'] / med['itexstack mean']:.1f} x, "
          f"numpy median / itexstack median {med['numpy median'] / med['itexstack median']:.1f} x")
    if itex is not None:
        print(f"numpy mean / itex.stack_op {med['numpy mean'] / med['itex.stack_op mean']:.1f} x, "
              f"numpy load+mean / itex.stack_op {med['numpy load+mean'] / med['itex.stack_op mean']:.1f} x "
              f"(cores {len(os.sched_getaffinity(0))})")


if __name__ == "__main__":
    main()
