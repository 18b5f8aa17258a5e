#!/usr/bin/env python3
"""Scores `quolin assign` on the coated spectra of tools/gen_coated_assign_spectra.py, frame
by frame, and tabulates the outcomes by core-shell contrast and ratio: fully right (every
peak its true mode number, order and polarization), wrong (some peak another mode) or
incomplete (no wrong mode, some peak left out), each with or without the `ambiguous` mark;
a frame missing from the list is left out.

    python3 tools/coated_assignment_map.py QUOLIN SET_DIR [--noisy] [--orders L]
        [--coated RATIO CORE SHELL] [--threads N] [-- EXTRA OPTIONS]

--orders L drops the lines of orders above L from the frames (and passes --orders L);
--coated passes --ratio RATIO --core-index CORE --shell-index SHELL (the coated search);
without it the homogeneous search runs with --index 1.3:1.85 (shell to core)."""
import argparse
import os
import subprocess
import tempfile
import time
from collections import defaultdict
from pathlib import Path


def read_set(folder, noisy, orders):
    frames = {}
    for line in (folder / "frames.txt").read_text().splitlines():
        if line.startswith("#"):
            continue
        f, a, ratio, core, shell = line.split()[:5]
        frames[int(f)] = dict(radius=float(a), ratio=float(ratio), contrast=float(core) - float(shell), peaks={})
    for line in (folder / "truth.txt").read_text().splitlines():
        if line.startswith("#"):
            continue
        f, clean, noisy_w, n, l, p = line.split()[:6]
        if int(l) <= orders:
            frames[int(f)]["peaks"][noisy_w if noisy else clean] = (int(n), int(l), int(p))
    return frames


def outcome(truth, assigned, marked):
    if assigned is None:
        return "left out"
    wrong = any(truth.get(w) != mode for w, mode in assigned.items())
    kind = "wrong" if wrong else ("right" if len(assigned) == len(truth) else "incomplete")
    return f"{kind}, {'marked' if marked else 'unmarked'}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quolin")
    parser.add_argument("set_dir", type=Path)
    parser.add_argument("--noisy", action="store_true")
    parser.add_argument("--orders", type=int, default=3)
    parser.add_argument("--coated", nargs=3, metavar=("RATIO", "CORE", "SHELL"))
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()
    frames = read_set(args.set_dir, args.noisy, args.orders)
    with tempfile.TemporaryDirectory() as folder:
        raw, out = Path(folder) / "raw.txt", Path(folder) / "out.txt"
        # The wavelengths as the set holds them (17 significant digits), so that the list's
        # texts are the truth's keys.
        raw.write_text("".join(f"{f} {w}\n" for f in sorted(frames) for w in sorted(frames[f]["peaks"], key=float)))
        options = ["--orders", str(args.orders)]
        options += (["--ratio", args.coated[0], "--core-index", args.coated[1], "--shell-index", args.coated[2]]
                    if args.coated else ["--index", "1.3:1.85"])
        started = time.time()
        run = subprocess.run([str(Path(args.quolin).resolve()), "assign", str(raw), str(out), *options, *args.extra], capture_output=True,
                             text=True, cwd=folder, env=dict(os.environ, OMP_NUM_THREADS=str(args.threads)))
        seconds = time.time() - started
        assigned, marked = defaultdict(dict), set()
        if out.exists():
            for line in out.read_text().splitlines():
                parts = line.split()
                assigned[int(parts[0])][parts[1]] = tuple(int(v) for v in parts[2:5])
                if len(parts) > 5 and parts[5] == "ambiguous":
                    marked.add(int(parts[0]))
    # The list writes each wavelength as read; match on the float value.
    table = defaultdict(lambda: defaultdict(int))
    totals = defaultdict(int)
    wrong_unmarked = []
    for f, frame in sorted(frames.items()):
        truth = {float(w): mode for w, mode in frame["peaks"].items()}
        got = {float(w): mode for w, mode in assigned[f].items()} if f in assigned else None
        kind = outcome(truth, got, f in marked)
        totals[kind] += 1
        if kind == "wrong, unmarked":
            wrong_unmarked.append(f)
        contrast_bin = f"{int(frame['contrast'] / 0.05 + 1e-9) * 0.05:.2f}"
        ratio_bin = f"{int(frame['ratio'] / 0.1 + 1e-9) * 0.1:.1f}"
        table[(contrast_bin, ratio_bin)][kind] += 1
    print(f"exit {run.returncode}, {seconds:.1f} s, {len(frames)} frames, options {' '.join(options + args.extra)}")
    for kind in sorted(totals):
        print(f"  {kind:20s} {totals[kind]:4d} ({100.0 * totals[kind] / len(frames):.1f} %)")
    if wrong_unmarked:
        print("  wrong without the mark:", " ".join(map(str, wrong_unmarked)))
    print("contrast bin (from), ratio bin (from): right / frames, wrong unmarked")
    for key in sorted(table):
        cell = table[key]
        n = sum(cell.values())
        print(f"  {key[0]}  {key[1]}:  {cell['right, unmarked'] + cell['right, marked']:3d} / {n:3d}"
              f"  (unmarked right {cell['right, unmarked']}, wrong unmarked {cell['wrong, unmarked']})")


if __name__ == "__main__":
    main()
