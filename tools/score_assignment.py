#!/usr/bin/env python3
"""Scores a peak list written by `quolin assign` against the truth of
tools/gen_assign_spectra.py: per frame, fully right (every peak of the frame assigned its
true mode number, order and polarization), wrong (some peak given another mode), or
incomplete (no wrong mode, some peak left out), each split by the `ambiguous` mark; frames
missing from the list are counted as left out.

    python3 tools/score_assignment.py TRUTH_DIR PEAK_LIST [--noisy]

--noisy matches the list's wavelengths against the noisy column of truth.txt, and also
counts the frames where the truth fits best: no two lines whose modes, exchanged, lie closer
to the noisy lines than their own (at the true clean positions). In the other frames the
noise has reordered a pair, and no assignment is fully right."""
import argparse
from collections import defaultdict
from pathlib import Path


def truth_fits_best(lines):
    """Whether no two lines of a frame fit the true clean positions better exchanged:
    (n1 - c2)^2 + (n2 - c1)^2 < (n1 - c1)^2 + (n2 - c2)^2 for none (only lines within
    40 pm of each other can; wavelengths in um, as the generator writes them)."""
    lines = sorted(lines)
    for i, (c1, n1) in enumerate(lines):
        for c2, n2 in lines[i + 1:]:
            if c2 - c1 > 4e-5:
                break
            if (n1 - c2) ** 2 + (n2 - c1) ** 2 < (n1 - c1) ** 2 + (n2 - c2) ** 2:
                return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("truth_dir", type=Path)
    parser.add_argument("peak_list", type=Path)
    parser.add_argument("--noisy", action="store_true")
    args = parser.parse_args()
    truth = defaultdict(dict)
    for line in (args.truth_dir / "truth.txt").read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        f, clean, noisy, n, l, p = line.split()[:6]
        key = float(noisy if args.noisy else clean)
        truth[int(f)][key] = (int(n), int(l), int(p))
    assigned = defaultdict(dict)
    marked = set()
    for line in args.peak_list.read_text().splitlines():
        parts = line.split()
        if not parts:
            continue
        f = int(parts[0])
        assigned[f][float(parts[1])] = (int(parts[2]), int(parts[3]), int(parts[4]))
        if len(parts) > 5 and parts[5] == "ambiguous":
            marked.add(f)
    exact = defaultdict(list)  # frame: (clean, noisy) per peak
    for line in args.truth_dir.joinpath("truth.txt").read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        f, clean, noisy = line.split()[:3]
        exact[int(f)].append((float(clean), float(noisy)))
    counts = defaultdict(int)
    wrong_unmarked = []
    truth_best, right_where_truth_best = 0, 0
    for f, peaks in sorted(truth.items()):
        if f not in assigned:
            counts["left out"] += 1
            continue
        got = assigned[f]
        wrong = any(min(peaks, key=lambda w: abs(w - g)) and peaks[min(peaks, key=lambda w: abs(w - g))] != mode
                    for g, mode in got.items())
        complete = len(got) == len(peaks)
        kind = "wrong" if wrong else ("fully right" if complete else "incomplete")
        if args.noisy and truth_fits_best(exact[f]):
            truth_best += 1
            right_where_truth_best += kind == "fully right"
        mark = "marked" if f in marked else "unmarked"
        counts[f"{kind}, {mark}"] += 1
        if wrong and f not in marked:
            wrong_unmarked.append(f)
    total = len(truth)
    for k in sorted(counts):
        print(f"{k:24s} {counts[k]:5d}  ({100.0 * counts[k] / total:.1f} %)")
    print(f"{'frames':24s} {total:5d}")
    if args.noisy:
        print(f"the truth fits best in {truth_best} frames; fully right in {right_where_truth_best} of them")
    if wrong_unmarked:
        print("wrong without the mark:", " ".join(map(str, wrong_unmarked)))


if __name__ == "__main__":
    main()
