#!/usr/bin/env python3
"""Overhead of a later start of scripts/run when nothing changed.

Runs, alternately, `scripts/run --prepare` (the programs' packages checked, then the programs'
build skipped or checked) and the reference `cmake --build build --target tessarin_desktop
--target ostrell` (the build tool's own up-to-date check of the two programs, which every start
paid before), after one warm-up of each that brings both up to date. Prints each run's wall and
CPU seconds (the process and its children), then the medians with their min-max and the ratios
run/reference (median of the pairwise ratios, with their min-max). CPU seconds are the figure to
quote on a busy machine, where wall time is mostly waiting for a processor. Not a timed test:
run it by hand (bench/run-start/run).
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd):
    cpu_before = children_cpu()
    start = time.monotonic()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f'run_start_bench: {" ".join(command)} failed:\n{done.stdout.decode(errors="replace")}')
    return (seconds, children_cpu() - cpu_before), done.stdout.decode(errors='replace')


def spread(values):
    return f'{statistics.median(values):.3f} s (min {min(values):.3f}, max {max(values):.3f})'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--top', required=True, help='the repository')
    parser.add_argument('--runs', type=int, default=9)
    args = parser.parse_args()
    commands = {
        'run --prepare': [os.path.join(args.top, 'scripts/run'), '--prepare'],
        'build check': ['cmake', '--build', 'build', '--target', 'tessarin_desktop', '--target', 'ostrell'],
    }
    # The warm-up builds whatever is missing, so the counted runs find nothing to do.
    for command in commands.values():
        timed(command, args.top)
    results = {name: [] for name in commands}
    for i in range(args.runs):
        for name, command in commands.items():
            (wall, cpu), output = timed(command, args.top)
            if 'npm ci' in output or 'Building' in output or 'Linking' in output:
                sys.exit(f'run_start_bench: {name} found work to do in a counted run:\n{output}')
            results[name].append((wall, cpu))
            print(f'run {i + 1} {name:14s} wall {wall:6.3f} s  cpu {cpu:6.3f} s', flush=True)
    print()
    for name, values in results.items():
        print(f'{name:14s} wall {spread([w for w, _ in values])}; cpu {spread([c for _, c in values])}')
    for what, index in (('wall', 0), ('cpu', 1)):
        ratios = [a[index] / b[index] for a, b in zip(results['run --prepare'], results['build check'])]
        print(f'ratio {what} run --prepare / build check: {statistics.median(ratios):.2f} '
              f'(min {min(ratios):.2f}, max {max(ratios):.2f})')


if __name__ == '__main__':
    main()
