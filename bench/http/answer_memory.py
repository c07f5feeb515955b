#!/usr/bin/env python3
"""Peak resident memory of the REST bridge against oversized answers.

Runs the headless harness (tessarin_invoke) once per request, interleaved over the rounds,
against a local server, and reads each run's peak resident set:
  - reference: an answer of 1 KiB;
  - declared:  50 MiB with its length declared (refused before the body);
  - chunked:   50 MiB chunked, no length (refused when the bytes pass the limit);
  - largest:   30 MiB, just under the 32 MiB limit (read and answered).
Prints each case's median with its range (min to max) and its ratio to the reference of the
same run. The peak is the harness's VmHWM, read every 2 ms while it runs. Not a timed test: run
it by hand,
  bench/http/answer_memory.py build/bin/tessarin_invoke [--rounds N]
"""
import argparse
import http.server
import json
import statistics
import subprocess
import threading
import time

MIB = 1024 * 1024
SIZES = {'/v1/reference': 1024, '/v1/declared': 50 * MIB, '/v1/chunked': 50 * MIB,
         '/v1/largest': 30 * MIB}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        size = SIZES.get(self.path, 0)
        chunked = self.path == '/v1/chunked'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        if chunked:
            self.send_header('Transfer-Encoding', 'chunked')
        else:
            self.send_header('Content-Length', str(size))
        self.end_headers()
        piece = b'a' * min(size, MIB)
        sent = 0
        try:
            while sent < size:
                if chunked:
                    self.wfile.write(b'%x\r\n%s\r\n' % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                sent += len(piece)
            if chunked:
                self.wfile.write(b'0\r\n\r\n')
        except (BrokenPipeError, ConnectionResetError):
            pass


def run_once(harness, url):
    """The harness's peak resident set (KiB, its VmHWM read every 2 ms) and its answer."""
    line = json.dumps({'id': 1, 'cmd': 'api_http_request', 'args': {'req': {'method': 'GET', 'url': url}}})
    child = subprocess.Popen([harness, '--concurrent'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    peak = [0]

    def watch():
        # Read while the process runs: the resource usage wait4 reports would also count the
        # memory of this Python process, which the child had before its exec.
        while child.poll() is None:
            try:
                with open(f'/proc/{child.pid}/status') as status:
                    for row in status:
                        if row.startswith('VmHWM:'):
                            peak[0] = max(peak[0], int(row.split()[1]))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
            time.sleep(0.002)

    watcher = threading.Thread(target=watch)
    watcher.start()
    out, _ = child.communicate(line.encode() + b'\n')
    watcher.join()
    return peak[0], json.loads(out.decode().splitlines()[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('harness')
    parser.add_argument('--rounds', type=int, default=7)
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f'http://127.0.0.1:{server.server_address[1]}'
    peaks = {path: [] for path in SIZES}
    for _ in range(options.rounds):
        for path in SIZES:
            kib, answer = run_once(options.harness, base + path)
            peaks[path].append(kib / 1024)
            outcome = answer.get('err') or f"status {answer['ok']['status']}, {len(answer['ok']['body'])} bytes"
            print(f'{path:15} {kib / 1024:7.1f} MiB  {outcome}')
    server.shutdown()
    reference = statistics.median(peaks['/v1/reference'])
    print(f'\npeak resident memory over {options.rounds} rounds (median, min to max; ratio to the reference)')
    for path, values in peaks.items():
        median = statistics.median(values)
        print(f'{path:15} {median:7.1f} MiB  ({min(values):.1f} to {max(values):.1f})  {median / reference:6.2f}x')


if __name__ == '__main__':
    main()
