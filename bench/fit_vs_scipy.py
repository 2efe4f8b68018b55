#!/usr/bin/python3
"""scipy.optimize.curve_fit on the curve bench_bands' BM_Fit4096 fits: 4,096 points, a peak of FWHM 40
at 2050.3 over a background of 100 with Gaussian noise of 5, started from the same values the program
starts from (the largest sample, the least as background, the half-maximum width). Prints the median time
of one fit per shape, in milliseconds.

    /usr/bin/python3 bench/fit_vs_scipy.py [rounds]   (Debian's python3 with python3-scipy)
"""
import sys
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
    p0 = [y[top] - least, x[top], max(x[hi] - x[lo] + 1, 1), least]
    return p0 + [0.5] if voigt else p0


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    rng = np.random.default_rng(29)
    for shape, f in (("Gaussian", gaussian), ("Lorentzian", lorentzian), ("pseudo-Voigt", pseudo_voigt)):
        x, y = curve(shape, rng)
        p0 = start(x, y, shape == "pseudo-Voigt")
        for variant, jac in (("numeric Jacobian", None), ("analytic Jacobian", jac_gaussian)):
            if jac is not None and shape != "Gaussian":
                continue
            times = []
            for _ in range(rounds):
                t = time.perf_counter()
                popt, pcov = curve_fit(f, x, y, p0=p0, jac=jac)
                times.append(time.perf_counter() - t)
            print(f"{shape:13s} {variant:18s} median {1e3 * float(np.median(times)):.3f} ms  "
                  f"centre {popt[1]:.4f} ± {np.sqrt(pcov[1, 1]):.4f}")


if __name__ == "__main__":
    main()
