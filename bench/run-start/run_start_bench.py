#!/usr/bin/env python3
"""Overhead of a later start of scripts/run when nothing changed, against the whole tree's check.

Runs, alternately, `scripts/run --prepare` (install only the programs' packages, build only
tessarin_desktop and ostrell) and the reference `scripts/install-deps && scripts/build` (every
npm project, the whole build), after one warm-up of each that brings both up to date. Prints
each run, then the medians with their min-max and the ratio run/reference (median of the
pairwise ratios, with their min-max). Not a timed test: run it by hand (bench/run-start/run).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def timed(command, cwd):
    start = time.monotonic()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f'run_start_bench: {" ".join(command)} failed:\n{done.stdout.decode(errors="replace")}')
    return seconds, done.stdout.decode(errors='replace')


def spread(values):
    return f'{statistics.median(values):.3f} s (min {min(values):.3f}, max {max(values):.3f})'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--top', required=True, help='the repository')
    parser.add_argument('--runs', type=int, default=9)
    args = parser.parse_args()
    commands = {
        'run --prepare': [os.path.join(args.top, 'scripts/run'), '--prepare'],
        'whole tree': ['bash', '-c', 'scripts/install-deps && scripts/build'],
    }
    # The warm-up builds whatever is missing, so the counted runs find nothing to do.
    for command in commands.values():
        timed(command, args.top)
    results = {name: [] for name in commands}
    for i in range(args.runs):
        for name, command in commands.items():
            seconds, output = timed(command, args.top)
            if 'npm ci' in output or 'Building' in output or 'Linking' in output:
                sys.exit(f'run_start_bench: {name} found work to do in a counted run:\n{output}')
            results[name].append(seconds)
            print(f'run {i + 1} {name:14s} {seconds:6.3f} s', flush=True)
    print()
    for name, values in results.items():
        print(f'{name:14s} median {spread(values)}')
    ratios = [a / b for a, b in zip(results['run --prepare'], results['whole tree'])]
    print(f'ratio run --prepare / whole tree: {statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})')


if __name__ == '__main__':
    main()
