#!/usr/bin/env python3
"""The test sound server's default microphone delivers in real time, as a sound card does.

Records the default source for four seconds with a 20 ms latency request and fails when the
samples arrive in bursts: a gap of more than half a second between two reads, or a read of more
than half a second of audio at once. (A source that hands out seconds of samples at once starves
the call clients' paced capture, and they send silence for seconds.) Run inside
scripts/with-test-env.
"""
import os
import subprocess
import sys
import time

RATE = 48000
BYTES_PER_SECOND = RATE * 2  # 16-bit mono
SETTLE_SECONDS = 1.0
MEASURE_SECONDS = 4.0
LIMIT_SECONDS = 0.5
MISSING_ENVIRONMENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/missing-environment")


def main() -> int:
    if not os.environ.get("PULSE_SERVER"):
        # skipped outside CI, failed in CI (as scripts/missing-environment does)
        return subprocess.call([MISSING_ENVIRONMENT, "needs scripts/with-test-env (PULSE_SERVER is not set)"])
    recorder = subprocess.Popen(
        ["parec", "--raw", "--format=s16le", "--channels=1", f"--rate={RATE}", "--latency-msec=20"],
        stdout=subprocess.PIPE, bufsize=0)
    started = time.monotonic()
    last = None
    longest_gap = 0.0
    largest_read = 0
    total = 0
    try:
        while time.monotonic() - started < SETTLE_SECONDS + MEASURE_SECONDS:
            chunk = os.read(recorder.stdout.fileno(), 1 << 20)
            if not chunk:
                print("the recorder ended early")
                return 1
            now = time.monotonic()
            if now - started < SETTLE_SECONDS:
                last = now
                continue
            if last is not None:
                longest_gap = max(longest_gap, now - last)
            largest_read = max(largest_read, len(chunk))
            total += len(chunk)
            last = now
    finally:
        recorder.kill()
        recorder.wait()
    largest_seconds = largest_read / BYTES_PER_SECOND
    print(f"longest gap {longest_gap * 1000:.0f} ms, largest read {largest_seconds * 1000:.0f} ms, "
          f"{total / BYTES_PER_SECOND:.2f} s of audio in {MEASURE_SECONDS:.0f} s")
    if longest_gap > LIMIT_SECONDS or largest_seconds > LIMIT_SECONDS:
        print("the microphone delivers its samples in bursts")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
