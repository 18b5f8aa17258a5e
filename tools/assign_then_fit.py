#!/usr/bin/env python3
"""From raw peaks to fitted radii as a user runs it: `quolin assign raw.txt peaks.txt`, then
`quolin` in the same folder, no file edited; once with the wavelengths in um and once in nm.

The droplet evaporates: radius a_f = a_1 - (f - 1) * shrink per frame, index
m(v) = m0 + m1 v^2 (v = 1/wavelength in 1/um), seen between 0.58 and 0.64 um. Every l = 1
and l = 2 resonance of both polarizations in the window is computed with mpmath from the Mie
boundary conditions (tools/gen_assign_spectra.py), a seeded share of them dropped, Gaussian
noise added, and written as frame and wavelength (no polarization, as a peak finder gives).
Prints, per unit, the exit status of both commands, the statuses of the frames, and over
the frames that end ok the largest relative radius error and the largest error in units of
the reported standard deviation.

    python3 tools/assign_then_fit.py --quolin build/quolin [--frames 20] [--workers 4] [--keep DIR]

--keep DIR keeps each unit's folder (raw file, peak list, candidates, fit results) as DIR/um
and DIR/nm, and the console lines of assign in DIR/UNIT/assign.log.
"""
import argparse
import csv
import os
import random
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from multiprocessing import Pool
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import mpmath as mp  # noqa: E402

from gen_assign_spectra import resonance_wavenumber  # noqa: E402
from mp_mie import TE, TM  # noqa: E402

WINDOW_UM = (0.58, 0.64)


def frame_peaks(args):
    """The resonance wavelengths (um) of one frame's droplet in the window."""
    frame, radius, m0, m1 = args
    a, m0, m1 = mp.mpf(radius), mp.mpf(m0), mp.mpf(m1)
    v_lo, v_hi = 1 / mp.mpf(WINDOW_UM[1]), 1 / mp.mpf(WINDOW_UM[0])
    # Mode numbers about 2 pi a m / wavelength, with a margin on both sides.
    n_lo = int(2 * mp.pi * a * m0 * v_lo * 0.85)
    n_hi = int(2 * mp.pi * a * (m0 + m1 * v_hi**2) * v_hi * 1.02) + 2
    peaks = []
    for l in (1, 2):
        for ptype in (TE, TM):
            for n in range(n_lo, n_hi):
                v = resonance_wavenumber(n, l, ptype, a, m0, m1)
                if v_lo <= v <= v_hi:
                    peaks.append(float(1 / v))
    return frame, sorted(peaks)


def run(command, folder):
    result = subprocess.run(command, cwd=folder, capture_output=True, text=True,
                            env=dict(os.environ, OMP_NUM_THREADS=os.environ.get("OMP_NUM_THREADS", "4")))
    return result.returncode, result.stdout, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quolin", required=True, help="the program to run")
    parser.add_argument("--frames", type=int, default=20)
    parser.add_argument("--radius", type=float, default=12.0, help="radius of frame 1, um")
    parser.add_argument("--shrink", type=float, default=0.002, help="radius lost per frame, um")
    parser.add_argument("--m0", type=float, default=1.3234)
    parser.add_argument("--m1", type=float, default=0.003)
    parser.add_argument("--noise-pm", type=float, default=1.0)
    parser.add_argument("--dropped", type=float, default=0.1, help="share of the peaks left out")
    parser.add_argument("--seed", type=int, default=30)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--keep", type=Path, help="keep the folders of the runs here")
    args = parser.parse_args()
    quolin = str(Path(args.quolin).resolve())

    radii = [args.radius - f * args.shrink for f in range(args.frames)]
    cases = [(f + 1, repr(r), repr(args.m0), repr(args.m1)) for f, r in enumerate(radii)]
    with Pool(args.workers) as pool:
        frames = pool.map(frame_peaks, cases, chunksize=1)
    rng = random.Random(args.seed)
    observed = []
    for frame, peaks in frames:
        kept = [p for p in peaks if rng.random() >= args.dropped]
        observed.append((frame, [p + rng.gauss(0.0, args.noise_pm * 1e-6) for p in kept]))

    for unit, scale in (("um", 1.0), ("nm", 1000.0)):
        with tempfile.TemporaryDirectory() as folder:
            lines = [f"{frame} {wavelength * scale!r}\n" for frame, peaks in observed for wavelength in peaks]
            Path(folder, "raw.txt").write_text("".join(lines))
            assign_status, assign_out, assign_err = run([quolin, "assign", "raw.txt", "peaks.txt"], folder)
            fit_status, fit_out, fit_err = run([quolin], folder) if assign_status == 0 else (None, "", "")
            statuses, worst, worst_z = Counter(), 0.0, 0.0
            summary = Path(folder, "peaks-fit-Summary.csv")
            if summary.exists():
                with summary.open(newline="") as table:
                    for row in csv.DictReader(table):
                        statuses[row["status"]] += 1
                        if row["status"] == "ok":
                            truth = radii[int(row["frame"]) - 1] * scale
                            error = float(row["outer_radius"]) - truth
                            worst = max(worst, abs(error / truth))
                            worst_z = max(worst_z, abs(error) / float(row["outer_radius_sd"]))
            print(f"{unit}: {len(lines)} peaks in {args.frames} frames; assign exit {assign_status}, fit exit "
                  f"{fit_status}; frames ok {statuses['ok']} of {args.frames}; statuses {dict(statuses)}; "
                  f"of the ok frames: largest relative radius error {worst:.2e}, largest |error| / sd {worst_z:.2f}")
            if args.keep:
                kept = args.keep / unit
                shutil.rmtree(kept, ignore_errors=True)
                shutil.copytree(folder, kept)
                (kept / "assign.log").write_text(assign_out + assign_err)
            last_lines = [line for line in assign_out.splitlines() if line.strip()][-2:]
            for line in last_lines + [line for line in assign_err.splitlines() + fit_err.splitlines() if line]:
                print(f"    {line.strip()}")


if __name__ == "__main__":
    main()
