#!/usr/bin/env python3
"""Where the homogeneous assignment search stops being right for coated particles: exact
resonances (mpmath, the coated-sphere condition and root following of
tools/gen_engine_peaks.py) of a 15 um particle, core ratio 0.85, shell index 1.40 and core
indices 1.40 + delta, every resonance of orders 1 to --orders (2) and both polarizations in
0.590-0.605 um;
each frame is assigned by `quolin assign` and scored against its true modes.

    python3 tools/scan_coated_assignment.py QUOLIN [--deltas 0.01 0.03 0.05] [--orders 2] [--workers 3]"""
import argparse
import subprocess
import sys
import tempfile
from multiprocessing import Pool
from pathlib import Path

import mpmath as mp

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen_engine_peaks as g  # noqa: E402

RADIUS, RATIO, SHELL, WINDOW = "15", "0.85", "1.40", ("0.590", "0.605")


ORDERS = (1, 2)


def case_of(delta):
    core = mp.nstr(mp.mpf(SHELL) + mp.mpf(delta), 6)
    return g.Case(f"coated_delta_{delta}", RADIUS, RATIO, (core,), (SHELL,), ORDERS, WINDOW, core, SHELL,
                  (RATIO, RATIO, "0.01"))


def peak(job):
    delta, n, l, pol = job
    mp.mp.dps = g.DPS
    case = case_of(delta)
    x = g.coated_root(case, n, l, pol)
    return job, float(2 * mp.pi * mp.mpf(RADIUS) / mp.re(x))


def jobs(delta):
    case = case_of(delta)
    lo, hi = float(WINDOW[0]), float(WINDOW[1])
    out = []
    for l in ORDERS:
        for pol in (g.TE, g.TM):
            # A mode's wavelength lies between those of the spheres of shell and of core
            # material (the expansion's estimates), widened by 10 nm.
            for n in range(150, 320):
                w = [float(2 * mp.pi * mp.mpf(RADIUS) / g.asymptotic_start(n, l, pol, mp.mpf(m)))
                     for m in (case.core[0], SHELL)]
                if min(w) - 0.010 <= hi and max(w) + 0.010 >= lo:
                    out.append((delta, n, l, pol))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quolin")
    parser.add_argument("--deltas", nargs="+", default=["0.01", "0.03", "0.05"])
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--orders", type=int, default=2, help="mode orders 1 .. ORDERS in the frame")
    args = parser.parse_args()
    global ORDERS
    ORDERS = tuple(range(1, args.orders + 1))
    all_jobs = [j for d in args.deltas for j in jobs(d)]
    with Pool(args.workers) as pool:
        results = pool.map(peak, all_jobs, chunksize=1)
    for delta in args.deltas:
        peaks = sorted((w, n, l, pol) for (d, n, l, pol), w in results
                       if d == delta and float(WINDOW[0]) <= w <= float(WINDOW[1]))
        with tempfile.TemporaryDirectory() as folder:
            raw, out = Path(folder) / "raw.txt", Path(folder) / "out.txt"
            raw.write_text("".join(f"1 {w!r}\n" for w, _, _, _ in peaks))
            run = subprocess.run([args.quolin, "assign", str(raw), str(out)], capture_output=True, text=True)
            assigned = {}
            marked = False
            if out.exists():
                for line in out.read_text().splitlines():
                    parts = line.split()
                    assigned[float(parts[1])] = tuple(int(v) for v in parts[2:5])
                    marked = marked or (len(parts) > 5 and parts[5] == "ambiguous")
            right = sum(1 for w, n, l, pol in peaks if assigned.get(w) == (n, l, pol))
            doubt = [line for line in run.stdout.splitlines() if "ambiguous;" in line]
            print(f"core - shell {delta}: {len(peaks)} lines, {right} right, {len(assigned)} assigned, "
                  f"{'marked' if marked else 'unmarked'} {doubt[:1]}")


if __name__ == "__main__":
    main()
