#!/usr/bin/env python3
"""The exact least-squares fit of each frame of a finished run, at its best ratio, with mpmath.

For every frame the run called ok, Gauss-Newton iterations on S = sum (v_obs - Re x / (2 pi a))^2
(the program's fit error; v = 1/lambda, Cauchy indices m0 + m1 v^2 + ... of core and shell)
start from the run's summary values, with each resonance x the root of the coated-sphere
condition at 30 digits (tools/gen_engine_peaks.py: Aden and Kerker, in the form of Bohren and
Huffman section 8.1) and its index derivatives -F_m / F_x. The minimum it reaches does not
depend on the program's solvers or on where its passes stopped, so it tells how far each
build's coefficients lie from the least-squares fit of the data itself.

    python3 tools/exact_least_squares.py RUN_FOLDER [OTHER_RUN_FOLDER ...]

RUN_FOLDER holds parameters.in, the peak list and the run's <prefix>-Summary.csv; the first
folder's summary is the start, and every folder's summary is compared with the minimum:
the relative difference of each quantity, with its deviation relative to its value.
"""
import csv
import sys
from pathlib import Path

import mpmath as mp

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_engine_peaks import TE, TM, coated_condition, find_root, index_at  # noqa: E402

DPS = 30


def read_settings(folder):
    lines = (folder / "parameters.in").read_text().splitlines()
    shell_terms, core_terms = int(lines[8].split()[0]), int(lines[9].split()[0])
    return lines[2].strip(), lines[3].strip(), core_terms, shell_terms


def read_frames(peak_file):
    frames = {}
    for line in peak_file.read_text().splitlines():
        fields = line.split()
        if len(fields) < 5:
            continue
        # The wavelength as the program holds it: the nearest double.
        frames.setdefault(int(fields[0]), []).append(
            (mp.mpf(float(fields[1])), int(fields[2]), int(fields[3]), TE if int(fields[4]) == 0 else TM))
    return frames


def summary(folder, prefix):
    with open(folder / (prefix + "-Summary.csv"), newline="") as f:
        return {int(row["frame"]): row for row in csv.DictReader(f)}


def names(core_terms, shell_terms):
    return ["outer_radius"] + ["mc%d" % j for j in range(core_terms + 1)] + ["ms%d" % j for j in range(shell_terms + 1)]


def exact_fit(peaks, ratio, start, core_terms, iterations=3):
    """Gauss-Newton from start = [a, mc0.., ms0..]; returns the parameters and, per
    iteration, S and the largest relative step."""
    p = [mp.mpf(v) for v in start]
    roots = [2 * mp.pi * p[0] / lam for lam, _, _, _ in peaks]  # x is near 2 pi a / lambda
    history = []
    for _ in range(iterations + 1):
        a, core, shell = p[0], p[1:2 + core_terms], p[2 + core_terms:]
        rows, residuals = [], []
        for k, (lam, n, l, pol) in enumerate(peaks):
            v = 1 / lam
            mc, ms = index_at(core, v), index_at(shell, v)
            x = find_root(lambda y: coated_condition(n, pol, ratio, mc, ms, y), roots[k])
            roots[k] = x
            fx = mp.diff(lambda y: coated_condition(n, pol, ratio, mc, ms, y), x)
            dmc = -mp.diff(lambda m: coated_condition(n, pol, ratio, m, ms, x), mc) / fx
            dms = -mp.diff(lambda m: coated_condition(n, pol, ratio, mc, m, x), ms) / fx
            calculated = mp.re(x) / (2 * mp.pi * a)
            residuals.append(v - calculated)
            row = [-mp.re(x) / (2 * mp.pi * a * a)]
            row += [mp.re(dmc) * v ** (2 * j) / (2 * mp.pi * a) for j in range(len(core))]
            row += [mp.re(dms) * v ** (2 * j) / (2 * mp.pi * a) for j in range(len(shell))]
            rows.append(row)
        S = sum(r * r for r in residuals)
        if len(history) == iterations:
            history.append((S, None))
            break
        J = mp.matrix(rows)
        step = mp.lu_solve(J.T * J, J.T * mp.matrix(residuals))
        history.append((S, max(abs(step[i] / p[i]) for i in range(len(p)))))
        p = [p[i] + step[i] for i in range(len(p))]
    return p, history


def main():
    folders = [Path(f) for f in sys.argv[1:]]
    if not folders:
        sys.exit(__doc__)
    mp.mp.dps = DPS
    peak_list, prefix, core_terms, shell_terms = read_settings(folders[0])
    frames = read_frames(folders[0] / peak_list)
    runs = [summary(f, prefix) for f in folders]
    quantities = names(core_terms, shell_terms)
    for frame, row in sorted(runs[0].items()):
        if row["status"] != "ok":
            continue
        ratio = mp.mpf(float(row["ratio"]))
        p, history = exact_fit(frames[frame], ratio, [float(row[q]) for q in quantities], core_terms)
        steps = ", ".join("%.1e" % float(step) for _, step in history[:-1])
        print("frame %d, ratio %s: S %s, largest relative steps %s" % (frame, row["ratio"], mp.nstr(history[-1][0], 15),
                                                                       steps))
        for q, value in zip(quantities, p):
            cells = []
            for folder, run in zip(folders, runs):
                got = float(run[frame][q])
                cells.append("%s %.2e" % (folder.name, float(abs(got - value) / abs(value))))
            sd = float(row[q + "_sd"]) / abs(float(value))
            print("  %-12s %s   (deviation %.1e of the value)" % (q, "  ".join(cells), sd))


if __name__ == "__main__":
    main()
