#!/usr/bin/python3
"""The program's fitPeak (build/bench/fit_points) against scipy.optimize.curve_fit (MINPACK's
Levenberg-Marquardt) on the same points: 4,096 points, a peak of FWHM 40 at 2050.3 over a background of
100 with seeded Gaussian noise of 5, written to a file the program reads; scipy started from the values the
program starts from (the largest sample, the least as background, the half-maximum width, eta 0.5), with
its default tolerances. Rounds alternate the two (the program's fits in a process of their own, started
outside the timing; scipy's in this one, imported outside the timing), each round the median of FITS fits;
the figures are the medians of the rounds. Run it pinned to one core, e.g.

    flock /tmp/bench.lock taskset -c 3 /usr/bin/python3 bench/fit_vs_scipy.py [build/bench/fit_points] [rounds] [fits]

(Debian's python3 with python3-scipy.)
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import curve_fit

LN2 = np.log(2.0)


def gaussian(x, a, c, w, b):
    u = (x - c) / w
    return b + a * np.exp(-4 * LN2 * u * u)


def lorentzian(x, a, c, w, b):
    u = (x - c) / w
    return b + a / (1 + 4 * u * u)


def pseudo_voigt(x, a, c, w, b, eta):
    u = (x - c) / w
    return b + a * (eta / (1 + 4 * u * u) + (1 - eta) * np.exp(-4 * LN2 * u * u))


def jac_gaussian(x, a, c, w, b):
    u = (x - c) / w
    g = np.exp(-4 * LN2 * u * u)
    dc = a * g * 8 * LN2 * u / w
    return np.column_stack([g, dc, dc * u, np.ones_like(x)])


def curve(shape, rng):
    x = np.arange(4096, dtype=float)
    u = (x - 2050.3) / 40.0
    g = np.exp(-4 * LN2 * u * u)
    l = 1 / (1 + 4 * u * u)
    s = {"Gaussian": g, "Lorentzian": l, "pseudo-Voigt": 0.3 * l + 0.7 * g}[shape]
    return x, 100 + 1000 * s + rng.normal(0, 5, x.size)


def start(x, y, voigt):
    top = int(np.argmax(y))
    least = y.min()
    half = least + (y[top] - least) / 2
    lo = top
    while lo > 0 and y[lo - 1] > half:
        lo -= 1
    hi = top
    while hi + 1 < y.size and y[hi + 1] > half:
        hi += 1
    left = x[lo - 1] if lo > 0 else x[0]
    right = x[hi + 1] if hi + 1 < y.size else x[-1]
    p0 = [y[top] - least, x[top], (right - left) / 2 + (x[hi] - x[lo]) / 2, least]
    return p0 + [0.5] if voigt else p0


def scipy_round(f, x, y, p0, jac, fits):
    times = []
    for _ in range(fits):
        t = time.perf_counter()
        popt, pcov, info, _, _ = curve_fit(f, x, y, p0=p0, jac=jac, full_output=True)
        times.append(time.perf_counter() - t)
    return 1e3 * float(np.median(times)), popt, pcov, info


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/bench/fit_points"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    fits = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    rng = np.random.default_rng(29)
    shapes = (("Gaussian", 0, gaussian), ("Lorentzian", 1, lorentzian), ("pseudo-Voigt", 2, pseudo_voigt))
    print(f"load average before: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f}; core(s) {sorted(os.sched_getaffinity(0))}")
    with tempfile.TemporaryDirectory() as folder:
        rows = []
        for shape, code, f in shapes:
            x, y = curve(shape, rng)
            path = os.path.join(folder, f"{code}.f64")
            np.concatenate([x, y]).tofile(path)
            p0 = start(x, y, shape == "pseudo-Voigt")
            jac = jac_gaussian if shape == "Gaussian" else None
            ours, theirs, theirs_jac = [], [], []
            for _ in range(rounds):
                out = subprocess.run([program, str(code), path, str(fits)], capture_output=True, text=True, check=True)
                fields = out.stdout.split()
                ours.append(float(fields[0]))
                t, popt, pcov, info = scipy_round(f, x, y, p0, None, fits)
                theirs.append(t)
                if jac is not None:
                    tj, poptj, _, infoj = scipy_round(f, x, y, p0, jac, fits)
                    theirs_jac.append(tj)
            it, nf, nj = fields[1:4]
            mine = np.array([float(v) for v in fields[5:9]])
            rel = np.max(np.abs(mine - popt[:4]) / np.abs(popt[:4]))
            o, s = float(np.median(ours)), float(np.median(theirs))
            line = (f"{shape:13s} program {o:.3f} ms ({it} iterations, {nf} residuals, {nj} Jacobians)  "
                    f"scipy {s:.3f} ms ({info['nfev']} evaluations)  ratio {s / o:.2f}")
            if theirs_jac:
                sj = float(np.median(theirs_jac))
                line += f"  scipy analytic Jacobian {sj:.3f} ms ({infoj['nfev']} + {infoj['njev']} Jacobians) ratio {sj / o:.2f}"
            print(line)
            print(f"{'':13s} centre {float(fields[6]):.6f} ± {float(fields[10]):.6f} (scipy {popt[1]:.6f} ± "
                  f"{np.sqrt(pcov[1, 1]):.6f}); largest relative difference of a, c, w, b {rel:.1e}")
            rows.append((shape, o, s))
    print(f"load average after: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f}")


if __name__ == "__main__":
    main()
