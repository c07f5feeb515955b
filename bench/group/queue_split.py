#!/usr/bin/env python3
"""Splits the creator's command thread over each creation of a bench/group/trace-creation run.

Input: the `perf script` text of the run (the dispatcher's entry and return probes and the flushing
system calls, on the monotonic clock) and the benchmark's log, whose "bench-window:" lines give
each creation's stretch (click to the last key). For each stretch it prints, per command kind on
the thread that ran most commands (the host's command thread), the count, the time inside the
command, the flushes inside it with their time; then the thread's idle time, and the flushes
of the program's other threads."""
import re
import sys
from collections import defaultdict

script, log = sys.argv[1], sys.argv[2]
windows = []
for line in open(log, encoding='utf-8', errors='replace'):
    m = re.search(r'bench-window: (.+) (\d+) (\d+)\s*$', line)
    if m:
        windows.append((m.group(1), int(m.group(2)) / 1e9, int(m.group(3)) / 1e9))

LINE = re.compile(r'^\s*(\S.*?)\s+(\d+)/(\d+)\s+([\d.]+):\s+(\S+):\s*(.*)$')
events = []
for line in open(script, encoding='utf-8', errors='replace'):
    m = LINE.match(line)
    if not m:
        continue
    comm, pid, tid, t, event, rest = m.groups()
    events.append((float(t), int(pid), int(tid), event, rest))

# the program's process: the one whose threads hit the dispatcher probes
pids = defaultdict(int)
for _, pid, _, event, _ in events:
    if 'cmd_in' in event:
        pids[pid] += 1
if not pids:
    sys.exit('no dispatcher probe hits in the trace')


def split(title, start, end):
    pid = max((p for p in pids), key=lambda p: sum(1 for e in events if e[1] == p and start <= e[0] <= end and 'cmd_in' in e[3]))
    per_tid = defaultdict(int)
    for t, p, tid, event, _ in events:
        if p == pid and start <= t <= end and 'cmd_in' in event:
            per_tid[tid] += 1
    if not per_tid:
        print(f'{title}: no commands in the stretch')
        return
    worker = max(per_tid, key=per_tid.get)
    kinds = defaultdict(lambda: [0, 0.0, 0, 0.0])  # count, time, flushes, flush time
    other = [0, 0.0]
    open_cmd = {}  # tid -> (name, t)
    open_sync = {}  # tid -> t
    cur_name = {}
    busy = 0.0
    for t, p, tid, event, rest in events:
        if p != pid or t < start - 5 or t > end:
            continue
        if 'cmd_in' in event:
            m = re.search(r'name="([^"]*)"', rest)
            name = m.group(1) if m else '?'
            open_cmd[tid] = (name, t)
            cur_name[tid] = name
        elif 'cmd_out' in event:
            if tid in open_cmd:
                name, t0 = open_cmd.pop(tid)
                cur_name.pop(tid, None)
                if tid == worker and t0 >= start:
                    kinds[name][0] += 1
                    kinds[name][1] += t - t0
                    busy += t - t0
        elif 'sys_enter_' in event:
            open_sync[tid] = t
        elif 'sys_exit_' in event and tid in open_sync:
            t0 = open_sync.pop(tid)
            if t0 < start:
                continue
            if tid == worker and tid in cur_name:
                k = kinds[cur_name[tid]]
                k[2] += 1
                k[3] += t - t0
            else:
                other[0] += 1
                other[1] += t - t0
    span = end - start
    print(f'{title}: {span * 1000:.0f} ms, command thread busy {busy * 1000:.0f} ms ({100 * busy / span:.0f} %), '
          f'{sum(k[0] for k in kinds.values())} commands, flushes {sum(k[2] for k in kinds.values())} '
          f'taking {sum(k[3] for k in kinds.values()) * 1000:.0f} ms')
    for name, (n, t, f, ft) in sorted(kinds.items(), key=lambda kv: -kv[1][1]):
        print(f'  {name:42s} {n:5d} x  {t * 1000:8.1f} ms  ({t * 1000 / n:6.2f} ms each)  flushes {f:4d}  {ft * 1000:7.1f} ms')
    print(f'  flushes on the program\'s other threads: {other[0]} taking {other[1] * 1000:.0f} ms')


for title, start, end in windows:
    split(title, start, end)
