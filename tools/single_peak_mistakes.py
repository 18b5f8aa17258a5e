#!/usr/bin/env python3
"""Every single-peak assignment mistake of one frame of a peak list, fitted by the program:
how many end `ok`.

Each mistake changes one peak of the frame: its polarization flipped, its mode number n + 1
or n - 1, or its order l + 1 or l - 1 (l - 1 only from l = 2 on). All mistakes are written
as the frames of one peak list and fitted in one run with the folder's parameters.in
(first and last frame replaced); the statuses of the frames are counted.

    python3 tools/single_peak_mistakes.py QUOLIN FOLDER FRAME WORK [--wavelength-sd SD]

FOLDER holds parameters.in and its peak list; WORK receives the run.
"""
import argparse
import collections
import csv
import shutil
import subprocess
from pathlib import Path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quolin")
    parser.add_argument("folder", type=Path)
    parser.add_argument("frame", type=int)
    parser.add_argument("work", type=Path)
    parser.add_argument("--wavelength-sd")
    args = parser.parse_args()
    lines = (args.folder / "parameters.in").read_text().splitlines()
    peak_list, prefix = lines[2].strip(), lines[3].strip()
    peaks = [l.split() for l in (args.folder / peak_list).read_text().splitlines() if l.split()]
    frame = [p for p in peaks if int(float(p[0])) == args.frame]
    mistakes = []
    for i, (_, wavelength, n, l, pol) in enumerate(p[:5] for p in frame):
        n, l, pol = int(n), int(l), int(pol)
        changes = [("polarization", (n, l, 1 - pol)), ("n+1", (n + 1, l, pol)), ("n-1", (n - 1, l, pol)),
                   ("l+1", (n, l + 1, pol))]
        if l > 1:
            changes.append(("l-1", (n, l - 1, pol)))
        for name, mode in changes:
            mistakes.append(("peak %d %s" % (i + 1, name), i, mode))
    args.work.mkdir(parents=True, exist_ok=True)
    text = []
    for f, (_, changed, mode) in enumerate(mistakes, start=1):
        for i, p in enumerate(frame):
            n, l, pol = mode if i == changed else (p[2], p[3], p[4])
            text.append("%d %s %s %s %s" % (f, p[1], n, l, pol))
    (args.work / peak_list).write_text("\n".join(text) + "\n")
    lines[5] = "1 -1 1"
    (args.work / "parameters.in").write_text("\n".join(lines) + "\n")
    command = [str(Path(args.quolin).resolve())] + (["--wavelength-sd", args.wavelength_sd] if args.wavelength_sd else [])
    subprocess.run(command, cwd=args.work, check=True, stdout=subprocess.DEVNULL, env={"OMP_NUM_THREADS": "4"})
    with open(args.work / (prefix + "-Summary.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    counts = collections.Counter(r["status"] for r in rows)
    print("%d single-peak mistakes of frame %d: %s" % (len(rows), args.frame,
                                                     ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    for (name, _, _), r in zip(mistakes, rows):
        if r["status"] == "ok":
            print("  ok: %s, radius %s, rms residual %s" % (name, r["outer_radius"], r["rms_residual_wavelength"]))


if __name__ == "__main__":
    main()
