#!/usr/bin/python3
"""20 frames of 2048^2 (noise, then a smooth pattern) to 16-bit PNG: itexconvert against PIL's
writer (bench/pilpeer.py), on one core (--jobs 1 / one process) and on four (--jobs 4 / four
processes), run alternately, medians of the rounds; the total size of the outputs.

    bench/png16_vs_pil.py [--build DIR] [--old ITEXCONVERT] [--rounds N] [--cores 11-14]
"""
import argparse
import math
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("--build", default=os.path.join(here, "..", "build"))
ap.add_argument("--old", help="another itexconvert to time beside (today's)")
ap.add_argument("--rounds", type=int, default=5)
ap.add_argument("--cores", default="11-14")
ap.add_argument("--frames", type=int, default=20)
ap.add_argument("--n", type=int, default=2048)
args = ap.parse_args()
first_core = args.cores.split("-")[0]


def frame(path, n, words):
    text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d," % (n, n)
    head = [0] * 32
    head[0] = ord("I") | ord("M") << 8
    head[1], head[2], head[3] = len(text), n, n
    with open(path, "wb") as f:
        f.write(struct.pack("<32H", *head) + text + words)


def smooth(n):
    import array
    a = array.array("H", bytes(2 * n * n))
    for y in range(n):
        c = math.cos(y * 5.0 / n)
        for x in range(n):
            a[y * n + x] = int(20000 + 8000 * math.sin(x * 6.0 / n) * c + 30 * x / (n / 64.0))
    return a.tobytes()


def run(cmd, cores):
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", cores] + cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def size(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))


with tempfile.TemporaryDirectory() as tmp:
    print("load:", open("/proc/loadavg").read().split()[:3])
    for kind in ("noise", "smooth"):
        words = os.urandom(2 * args.n * args.n) if kind == "noise" else smooth(args.n)
        files = []
        for i in range(args.frames):
            files.append(os.path.join(tmp, "%s%02d.img" % (kind, i)))
            frame(files[-1], args.n, words)
        programs = {"itexconvert": os.path.join(args.build, "bin", "itexconvert")}
        if args.old:
            programs["today"] = args.old
        for cores, jobs in ((first_core, 1), (args.cores, 4)):
            commands = {}
            for name, prog in programs.items():
                out = os.path.join(tmp, "%s-%s-%d" % (kind, name, jobs))
                os.makedirs(out)
                commands[name] = (out, [prog, "--format", "png16", "--overwrite", "--jobs", str(jobs),
                                        "--out", out] + files)
            out = os.path.join(tmp, "%s-pil-%d" % (kind, jobs))
            os.makedirs(out)
            per = math.ceil(len(files) / jobs)
            pil = [files[k:k + per] for k in range(0, len(files), per)]
            times = {name: [] for name in list(commands) + ["PIL"]}
            for _ in range(args.rounds):
                for name, (o, cmd) in commands.items():
                    times[name].append(run(cmd, cores))
                start = time.perf_counter()
                procs = [subprocess.Popen(["taskset", "-c", cores, "/usr/bin/python3",
                                           os.path.join(here, "pilpeer.py"), out] + part) for part in pil]
                for p in procs:
                    p.wait()
                times["PIL"].append(time.perf_counter() - start)
            pil_t = statistics.median(times["PIL"])
            for name in times:
                t = statistics.median(times[name])
                folder = commands[name][0] if name in commands else out
                print("%-6s %d core(s) %-12s %8.0f ms  %.2f x PIL's throughput  %10d bytes"
                      % (kind, jobs, name, t * 1000, pil_t / t, size(folder)))
    print("load:", open("/proc/loadavg").read().split()[:3])
