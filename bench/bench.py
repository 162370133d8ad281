#!/usr/bin/env python3
"""Measures a build's programs against a near-limit C program that writes the
same file with one call (bench/floor.c, the floor), built by the same build:
the same compiler, flags, hardening and kind of link (the build's
morvalen_bench_floor target, and morvalen_bench_floor_static beside a static
twin). So a static-pie program is compared with a static-pie floor, a
dynamically linked one with a dynamically linked floor. A release build has
two programs, each measured: morvalen, linked with the system's C library (the
.deb's), and static/morvalen, its static-pie twin (the tarballs'). Before
anything is timed, each pair is run once on each input and must write the same
bytes.

For a small input (-package=queue -types=int,string) and a big one (18,000
names, about 6.2 MB of output) it reports:
  - instructions per run of each program (valgrind's callgrind), which machine
    noise does not move, and their ratio, against the targets: the small run
    within 1.10 times the floor for a static program, 1.20 for a dynamically
    linked one (whose start-up is the dynamic loader's, and grows with the
    symbols the C++ runtime binds); the big run within 1.25;
  - wall time: both programs run interleaved, each run in a fresh directory;
    medians and the ratio of the medians;
  - write calls (strace), against ceil(bytes / 64 KiB) + 2;
  - peak resident memory (the kernel's own account of the finished process,
    median); the growth from the small to the big input is also shown less
    what exec itself costs for the long argument (the small input with the
    big list as an ignored argument), which is the program's own part.
It ends with each program's ratios, and exits non-zero when a target is
missed.

Usage: bench/bench.py [--build build/linux-amd64] [--runs 41]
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

# Instructions against the floor's, by input and kind of link.
TARGET_RATIO = {("small", "static"): 1.10, ("small", "dynamic"): 1.20,
                ("big", "static"): 1.25, ("big", "dynamic"): 1.25}
MEMORY_GROWTH_LIMIT_KIB = 256


def inputs():
    big = ",".join(f"t{i}" for i in range(18000))
    return {
        "small": ["-package=queue", "-types=int,string"],
        "big": ["-package=queue", f"-types={big}"],
    }


def programs_of(build):
    """[(program, its floor's target, the floor)]: the build's program and, when it has one, its
    static twin."""
    found = [(build / "morvalen", "morvalen_bench_floor", build / "morvalen_bench_floor")]
    if (build / "static" / "morvalen").exists():
        found.append((build / "static" / "morvalen", "morvalen_bench_floor_static",
                      build / "static" / "morvalen_bench_floor"))
    return found


def build_floor(build, target, floor):
    """The floor, built by the program's own build."""
    subprocess.run(["cmake", "--build", str(build), "--target", target],
                   check=True, stdout=subprocess.DEVNULL)
    return floor


def link_kind(program):
    """"dynamic" when the program names a program interpreter, else "static"."""
    headers = subprocess.run(["readelf", "-lW", str(program)], capture_output=True, text=True,
                             check=True).stdout
    return "dynamic" if "Requesting program interpreter" in headers else "static"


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
    directory = workdir / "callgrind"
    directory.mkdir(exist_ok=True)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", str(program)] + arguments,
        cwd=directory, capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "linux-amd64"),
                        help="the build directory whose programs are measured")
    parser.add_argument("--runs", type=int, default=41)
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    if not (build / "morvalen").exists():
        sys.exit(f"{build / 'morvalen'} is missing: build it with 'cmake --workflow --preset linux-amd64'")
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing: the targets are counts of instructions (apt-get install valgrind)")

    failures, ratios = [], []
    with tempfile.TemporaryDirectory() as temporary:
        workdir = pathlib.Path(temporary)
        measure = build_c(ROOT / "bench" / "measure.c", workdir)
        for index, (ours, target, floor) in enumerate(programs_of(build)):
            floor = build_floor(build, target, floor)
            kind = link_kind(ours)
            if link_kind(floor) != kind:
                sys.exit(f"{floor} is not linked as {ours} is")
            pair = workdir / str(index)
            pair.mkdir()
            failures += measure_pair(measure, ours, floor, kind, options.runs, pair, ratios)
    print("ratios of instructions to the floor's:")
    for ours, kind, name, ratio, target in ratios:
        print(f"  {ours.relative_to(build)} ({kind}), {name}: {ratio:.3f} (target {target:.2f})")
    for failure in failures:
        print("missed:", failure)
    if failures and not release_link(build):
        print(f"note: {build} is not linked as the release is (MORVALEN_RELEASE_LINK: unused sections "
              "dropped, relative relocations packed), for which the targets are set")
    return 1 if failures else 0


def release_link(build):
    """Whether the build links its programs as the release does (MORVALEN_RELEASE_LINK)."""
    cache = build / "CMakeCache.txt"
    if not cache.exists():
        return False
    return re.search(r"^MORVALEN_RELEASE_LINK:BOOL=(ON|TRUE|1)$", cache.read_text(), re.M) is not None


def measure_pair(measure, ours, floor, kind, runs, workdir, ratios):
    """Measures OURS against FLOOR, prints the table, adds (ours, kind, input, ratio, target) to
    RATIOS and returns the targets missed."""
    failures = []
    ignored = inputs()["small"] + ["stop", inputs()["big"][1]]
    for name, arguments in [*inputs().items(), ("ignored", ignored)]:
        check_same_output(ours, floor, arguments, workdir, name)
    memory = {}
    print(f"{ours} ({kind}) against {floor}")
    print(f"{'input':6} {'bytes':>9} {'instructions':>12} {'floor':>11} {'ratio':>6} {'target':>6}"
          f" {'ours ms':>8} {'floor ms':>8} {'ratio':>6} {'writes':>6} {'limit':>5} {'peak KiB':>8}")
    for name, arguments in inputs().items():
        ours_time, floor_time, peak, output = time_pair(measure, ours, floor, arguments, runs,
                                                        workdir)
        writes = count_writes(ours, arguments, workdir)
        instructions = count_instructions(ours, arguments, workdir)
        floor_instructions = count_instructions(floor, arguments, workdir)
        ratio = instructions / floor_instructions
        target = TARGET_RATIO[(name, kind)]
        write_limit = math.ceil(len(output) / (64 * KIB)) + 2
        memory[name] = peak
        print(f"{name:6} {len(output):9} {instructions:12} {floor_instructions:11} {ratio:6.3f}"
              f" {target:6.2f} {ours_time * 1e3:8.3f} {floor_time * 1e3:8.3f}"
              f" {ours_time / floor_time:6.3f} {writes if writes is not None else '-':>6}"
              f" {write_limit:5} {peak:8.0f}")
        ratios.append((ours, kind, name, ratio, target))
        if ratio > target:
            failures.append(f"{ours} {name}: {ratio:.3f} times the floor's instructions, target {target}")
        if writes is not None and writes > write_limit:
            failures.append(f"{ours} {name}: {writes} write calls, limit {write_limit}")
    growth = memory["big"] - memory["small"]
    _, _, exec_cost, _ = time_pair(measure, ours, floor, ignored, runs, workdir)
    print(f"peak memory growth from small to big: {growth:.0f} KiB (limit {MEMORY_GROWTH_LIMIT_KIB});"
          f" {memory['big'] - exec_cost:.0f} KiB beyond what the same argument costs unused")
    if growth > MEMORY_GROWTH_LIMIT_KIB:
        failures.append(f"{ours}: peak memory grows by {growth:.0f} KiB")
    return failures


if __name__ == "__main__":
    sys.exit(main())
