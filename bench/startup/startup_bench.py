#!/usr/bin/env python3
"""Start-up benchmark of tessarin_desktop against the WebKitGTK floor program.

Runs tessarin_desktop and the floor (the least a WebKitGTK window does before its first frame)
alternately under the same X server and reports, as medians over the runs:
  - the time from exec to the page's first render (tessarin: the page's console line
    "[tessarin] first render", with TESSARIN_PAGE_CONSOLE=1; floor: its "first-frame" line),
  - the PSS of the program plus its WebKit processes, read after 4.5 s of idle (the floor ends
    itself 5 s after its first frame),
and the two ratios program / floor. Not a timed test: run it by hand (bench/startup/run).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

IDLE_SECONDS = 4.5


def descendants(pid):
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pid):
    try:
        with open(f'/proc/{pid}/smaps_rollup') as f:
            for line in f:
                if line.startswith('Pss:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return '?'


def one_run(command, marker, stream, env):
    """Starts `command`, waits for `marker` on `stream`, idles, reads PSS, ends the process."""
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = threading.Event()
    first = [None]

    def watch(pipe):
        for raw in iter(pipe.readline, b''):
            if first[0] is None and marker in raw:
                first[0] = (time.monotonic() - start) * 1000.0
                seen.set()

    pipes = {'stdout': proc.stdout, 'stderr': proc.stderr}
    threads = [threading.Thread(target=watch, args=(pipes[stream],), daemon=True)]
    other = 'stderr' if stream == 'stdout' else 'stdout'
    threads.append(threading.Thread(target=lambda: pipes[other].read(), daemon=True))
    for t in threads:
        t.start()
    if not seen.wait(60):
        proc.kill()
        raise RuntimeError(f'no first render from {command[0]}')
    time.sleep(IDLE_SECONDS)
    per_process = {}
    for pid in descendants(proc.pid):
        per_process.setdefault(process_name(pid), 0)
        per_process[process_name(pid)] += pss_kib(pid)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return first[0], per_process


def build_floor(source, out_dir):
    binary = os.path.join(out_dir, 'webkit_floor')
    flags = subprocess.check_output(['pkg-config', '--cflags', '--libs', 'webkit2gtk-4.1'], text=True).split()
    subprocess.check_call(['g++', '-O2', '-std=c++20', source, '-o', binary, *flags])
    return binary


def mib(kib):
    return kib / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--desktop', required=True, help='path of tessarin_desktop')
    parser.add_argument('--floor-source', required=True, help='path of webkit_floor.cpp')
    parser.add_argument('--runs', type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get('DISPLAY'):
        sys.exit('startup_bench: no X display (run it through bench/startup/run)')

    work = tempfile.mkdtemp(prefix='tessarin-bench-')
    try:
        floor = build_floor(args.floor_source, work)
        env = dict(os.environ, LOCALAPPDATA=os.path.join(work, 'data'), TESSARIN_PAGE_CONSOLE='1')
        programs = {
            'tessarin': ([args.desktop], b'[tessarin] first render', 'stderr'),
            'floor': ([floor], b'first-frame', 'stdout'),
        }
        results = {name: [] for name in programs}
        # One warm-up run each (page cache, the web data folder), then alternate.
        for name, (command, marker, stream) in programs.items():
            one_run(command, marker, stream, env)
        for i in range(args.runs):
            for name, (command, marker, stream) in programs.items():
                ms, per_process = one_run(command, marker, stream, env)
                results[name].append((ms, per_process))
                print(f'run {i + 1} {name:8s} first render {ms:7.1f} ms  PSS {mib(sum(per_process.values())):6.1f} MiB',
                      flush=True)

        def summary(name):
            runs = results[name]
            first = statistics.median(ms for ms, _ in runs)
            total = statistics.median(sum(p.values()) for _, p in runs)
            names = sorted({n for _, p in runs for n in p})
            parts = {n: statistics.median(p.get(n, 0) for _, p in runs) for n in names}
            return first, total, parts

        print()
        table = {name: summary(name) for name in programs}
        for name, (first, total, parts) in table.items():
            detail = ', '.join(f'{n} {mib(v):.0f}' for n, v in parts.items())
            print(f'{name:8s} median first render {first:7.1f} ms   median PSS {mib(total):6.1f} MiB ({detail})')
        print()
        print(f'ratio first render tessarin/floor: {table["tessarin"][0] / table["floor"][0]:.2f}')
        print(f'ratio idle PSS     tessarin/floor: {table["tessarin"][1] / table["floor"][1]:.2f}')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
