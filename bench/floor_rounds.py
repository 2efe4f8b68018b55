#!/usr/bin/env python3
"""The histogram against its two plain loops, and the render against the threaded floors, in
alternating rounds of one or two builds, so that ratios come from the same moments of a shared
machine.

    bench/floor_rounds.py [--build build] [--old OTHER_BUILD] [--rounds 5] [--cores 11-14] [--core 14]
                          [--only histogram|threads]

Every round runs each build once (the order alternates from round to round): bench_data's
histograms and their floors pinned to one core (--core), then bench_viewer's threaded floors and
the render with the range cached on 1, 2 and 4 of the cores of --cores (also as the fastest of three
renders an iteration, as the table floor counts the fastest of its three loops); each program runs every
case three times in a random order (the median counts), so that program and floor interleave. Each run takes
/tmp/bench.lock, so that other benchmarks on the machine do not overlap it. Printed: the load
average at every round, and per case the medians over the rounds of the times (milliseconds)
and of the ratios formed within each round.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HIST_SIZES = [1024, 2048, 4096]
WORDS = {0: "noise", 1: "smooth", 2: "one value", 3: "saturated", 4: "spotted"}
THREAD_SIZES = [2048, 4096, 8192]
CORES = [1, 2, 4]


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def run(build, program, cpus, pattern, seconds):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = ["flock", "/tmp/bench.lock", "taskset", "-c", cpus, os.path.join(build, "bench", program),
               "--benchmark_filter=" + pattern, "--benchmark_min_time=%g" % seconds,
               "--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true",
               "--benchmark_format=json", "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = json.load(open(out.name))
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        name = name.rsplit("/", 1)[0] if name.endswith(("real_time", "manual_time")) else name
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        times.setdefault(name, []).append(b["real_time"] * scale)
    return {name: statistics.median(t) for name, t in times.items()}


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--old", help="another build to run beside it (e.g. of main)")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cores", default="11-14")
    ap.add_argument("--core", default="14")
    ap.add_argument("--only", choices=["histogram", "threads"])
    args = ap.parse_args()
    builds = [("new", args.build)] + ([("today", args.old)] if args.old else [])

    hist = {label: [] for label, _ in builds}
    threads = {label: [] for label, _ in builds}
    for r in range(args.rounds):
        order = builds if r % 2 == 0 else builds[::-1]
        for label, build in order:
            before = load()
            if args.only != "threads":
                hist[label].append(run(build, "bench_data", args.core,
                                       "^BM_(Floor_Histogram1|Floor_Histogram4|Histogram)/", 0.2))
            if args.only != "histogram":
                threads[label].append(run(build, "bench_viewer", args.cores,
                                          "^BM_(Floor_(Read|MinMax|Lut)Threads|RenderRangeCachedThreads(Best3)?)/"
                                          "n:(2048|4096|8192)/pattern:0/cores:[124]/", 0.2))
            print(f"round {r + 1}, {label}: load average {before} before, {load()} after", flush=True)

    labels = [label for label, _ in builds][::-1]
    if args.only != "threads":
        print("\nhistogram, one core: program / floor1 / floor4 ms, ratio to the faster floor (medians over rounds)")
        for n in HIST_SIZES:
            for w, wname in WORDS.items():
                cells = []
                for label in labels:
                    key = f"/n:{n}/words:{w}"
                    p = [t["BM_Histogram" + key] for t in hist[label]]
                    f1 = [t["BM_Floor_Histogram1" + key] for t in hist[label]]
                    f4 = [t["BM_Floor_Histogram4" + key] for t in hist[label]]
                    ratio = [a / min(b, c) for a, b, c in zip(p, f1, f4)]
                    cells.append(f"{label} {median(p):.3f} / {median(f1):.3f} / {median(f4):.3f} "
                                 f"= {median(ratio):.3f} x")
                print(f"{n:5d} {wname:10s} " + " | ".join(cells))
    if args.only != "histogram":
        print("\nthreads (noise): read / min-max / table floor on these cores, render; render against the "
              "threaded and the single-thread table floor")
        for n in THREAD_SIZES:
            for c in CORES:
                cells = []
                for label in labels:
                    key = f"/n:{n}/pattern:0/cores:{c}"
                    rd = [t["BM_Floor_ReadThreads" + key] for t in threads[label]]
                    mm = [t["BM_Floor_MinMaxThreads" + key] for t in threads[label]]
                    lut = [t["BM_Floor_LutThreads" + key] for t in threads[label]]
                    one = [t[f"BM_Floor_LutThreads/n:{n}/pattern:0/cores:1"] for t in threads[label]]
                    ren = [t["BM_RenderRangeCachedThreads" + key] for t in threads[label]]
                    cells.append(f"{label} {median(rd):.3f} / {median(mm):.3f} / {median(lut):.3f}, "
                                 f"{median(ren):.3f} = {median([a / b for a, b in zip(ren, lut)]):.3f} x, "
                                 f"{median([a / b for a, b in zip(ren, one)]):.3f} x")
                    best = [t.get("BM_RenderRangeCachedThreadsBest3" + key) for t in threads[label]]
                    if None not in best:
                        cells[-1] += (f"; fastest of three {median(best):.3f} = "
                                      f"{median([a / b for a, b in zip(best, lut)]):.3f} x")
                print(f"{n:5d} {c} cores " + " | ".join(cells))


if __name__ == "__main__":
    sys.exit(main())
