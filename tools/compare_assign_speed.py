#!/usr/bin/env python3
"""Side-by-side timing of two quolin executables on one `quolin assign` workload: the runs
alternate (old, new, old, new, ...) so that both see the same machine load, and the ratio
new/old is reported with the min and median of each.

    python3 tools/compare_assign_speed.py OLD NEW RAW [--runs 5] [--threads 1] [-- options]"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("raw")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("options", nargs="*")
    args = parser.parse_args()
    env = dict(os.environ, OMP_NUM_THREADS=str(args.threads))
    times = {"old": [], "new": []}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(args.runs):
            for name in ("old", "new"):
                out = os.path.join(folder, name + ".txt")
                start = time.perf_counter()
                subprocess.run([getattr(args, name), "assign", args.raw, out, *args.options], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
                times[name].append(time.perf_counter() - start)
    for name in ("old", "new"):
        t = times[name]
        print(f"{name}: min {min(t):.3f} s, median {statistics.median(t):.3f} s over {len(t)} runs")
    print(f"new/old: min {min(times['new']) / min(times['old']):.3f}, "
          f"median {statistics.median(times['new']) / statistics.median(times['old']):.3f}")


if __name__ == "__main__":
    main()
