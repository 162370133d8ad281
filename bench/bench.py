#!/usr/bin/env python3
"""Measures the release binary against a near-limit C program that writes the
same file with one call (bench/floor.c, the floor). Before anything is timed,
both programs are run once on each input and must write the same bytes.

For a small input (-package=queue -types=int,string) and a big one (18,000
names, about 6.2 MB of output) it reports:
  - wall time: both programs run interleaved, each run in a fresh directory;
    medians and the ratio of the medians;
  - write calls (strace), against ceil(bytes / 64 KiB) + 2;
  - peak resident memory (the kernel's own account of the finished process,
    median); the growth from the small to the big input is also shown less
    what exec itself costs for the long argument (the small input with the
    big list as an ignored argument), which is the program's own part;
  - instructions per run (valgrind's callgrind), which machine noise does not
    move.
It exits non-zero when a target is missed.

Usage: bench/bench.py [--binary build/release/morvalen] [--runs 41]
"""

import argparse
import math
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
FLOOR_SOURCE = ROOT / "bench" / "floor.c"
KIB = 1024

TARGET_RATIO = {"small": 1.10, "big": 1.25}
MEMORY_GROWTH_LIMIT_KIB = 256


def inputs():
    big = ",".join(f"t{i}" for i in range(18000))
    return {
        "small": ["-package=queue", "-types=int,string"],
        "big": ["-package=queue", f"-types={big}"],
    }


def build_c(source, workdir):
    program = workdir / source.stem
    compiler = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([compiler, "-O2", "-o", str(program), str(source)], check=True)
    return program


def run_once(measure, program, arguments, directory):
    """Runs one process; returns (wall seconds, peak memory KiB)."""
    result = subprocess.run([str(measure), str(directory), str(program)] + arguments,
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{program} failed with status {result.returncode}: {result.stderr}")
    nanoseconds, peak = result.stdout.split()
    return int(nanoseconds) / 1e9, int(peak)


def written_file(program, arguments, directory):
    """Runs the program in a fresh directory; returns the morvalen.go it wrote."""
    directory.mkdir()
    result = subprocess.run([str(program)] + arguments, cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{program} failed with status {result.returncode}: {result.stderr}")
    return (directory / "morvalen.go").read_bytes()


def check_same_output(ours, floor, arguments, workdir, name):
    """Fails unless the floor writes exactly what the program does: a floor that
    writes something else measures nothing."""
    expected = written_file(ours, arguments, workdir / f"same-{name}-ours")
    actual = written_file(floor, arguments, workdir / f"same-{name}-floor")
    if actual != expected:
        at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
                  min(len(actual), len(expected)))
        sys.exit(f"{name}: the floor's morvalen.go differs from the program's at byte {at}"
                 f" ({len(actual)} bytes against {len(expected)}): fix {FLOOR_SOURCE}")


def time_pair(measure, ours, floor, arguments, runs, workdir):
    directory = workdir / "run"
    directory.mkdir(exist_ok=True)
    ours_times, floor_times, ours_memory = [], [], []
    for i in range(runs + 2):
        for program, times in ((ours, ours_times), (floor, floor_times)):
            target = directory / "morvalen.go"
            if target.exists():
                target.unlink()
            wall, memory = run_once(measure, program, arguments, directory)
            if i >= 2:  # the first rounds warm the caches
                times.append(wall)
                if program == ours:
                    ours_memory.append(memory)
    output = (directory / "morvalen.go").read_bytes()
    return statistics.median(ours_times), statistics.median(floor_times), statistics.median(ours_memory), output


def count_writes(program, arguments, workdir):
    if not shutil.which("strace"):
        return None
    directory = workdir / "strace"
    directory.mkdir(exist_ok=True)
    log = workdir / "strace.log"
    subprocess.run(["strace", "-f", "-e", "trace=write", "-o", str(log), str(program)] + arguments,
                   cwd=directory, check=True)
    return sum(1 for line in log.read_text().splitlines() if re.search(r"\bwrite\(", line))


def count_instructions(program, arguments, workdir):
    if not shutil.which("valgrind"):
        return None
    directory = workdir / "callgrind"
    directory.mkdir(exist_ok=True)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", str(program)] + arguments,
        cwd=directory, capture_output=True, text=True, check=True)
    match = re.search(r"Collected : (\d+)", result.stderr)
    return int(match.group(1)) if match else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=str(ROOT / "build" / "release" / "morvalen"))
    parser.add_argument("--runs", type=int, default=41)
    options = parser.parse_args()
    ours = pathlib.Path(options.binary).resolve()
    if not ours.exists():
        sys.exit(f"{ours} is missing: build it with 'cmake --workflow --preset release'")

    failures = []
    with tempfile.TemporaryDirectory() as temporary:
        workdir = pathlib.Path(temporary)
        floor = build_c(FLOOR_SOURCE, workdir)
        measure = build_c(ROOT / "bench" / "measure.c", workdir)
        ignored = inputs()["small"] + ["stop", inputs()["big"][1]]
        for name, arguments in [*inputs().items(), ("ignored", ignored)]:
            check_same_output(ours, floor, arguments, workdir, name)
        memory = {}
        print(f"{'input':6} {'bytes':>9} {'ours ms':>8} {'floor ms':>8} {'ratio':>6} {'target':>6}"
              f" {'writes':>6} {'limit':>5} {'peak KiB':>8} {'instructions':>13}")
        for name, arguments in inputs().items():
            ours_time, floor_time, peak, output = time_pair(measure, ours, floor, arguments, options.runs,
                                                            workdir)
            writes = count_writes(ours, arguments, workdir)
            instructions = count_instructions(ours, arguments, workdir)
            ratio = ours_time / floor_time
            write_limit = math.ceil(len(output) / (64 * KIB)) + 2
            memory[name] = peak
            print(f"{name:6} {len(output):9} {ours_time * 1e3:8.3f} {floor_time * 1e3:8.3f}"
                  f" {ratio:6.3f} {TARGET_RATIO[name]:6.2f} {writes if writes is not None else '-':>6}"
                  f" {write_limit:5} {peak:8.0f} {instructions if instructions is not None else '-':>13}")
            if ratio > TARGET_RATIO[name]:
                failures.append(f"{name}: {ratio:.3f} times the floor, target {TARGET_RATIO[name]}")
            if writes is not None and writes > write_limit:
                failures.append(f"{name}: {writes} write calls, limit {write_limit}")
        growth = memory["big"] - memory["small"]
        _, _, exec_cost, _ = time_pair(measure, ours, floor, ignored, options.runs, workdir)
        print(f"peak memory growth from small to big: {growth:.0f} KiB (limit {MEMORY_GROWTH_LIMIT_KIB});"
              f" {memory['big'] - exec_cost:.0f} KiB beyond what the same argument costs unused")
        if growth > MEMORY_GROWTH_LIMIT_KIB:
            failures.append(f"peak memory grows by {growth:.0f} KiB")
    for failure in failures:
        print("missed:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
