"""What the Python scripts that drive the headless harness (tessarin_invoke) share: checks that
are printed when they fail and counted for the script's end, a run of the harness answering
one request at a time, and the store's key as the harness left it in the keyring."""

import base64
import json
import subprocess
import sys

FAILURES = []
CHECKS_MADE = [0]


def check(condition, what):
    """Counts the check; prints and keeps `what` when `condition` is false. Answers `condition`."""
    CHECKS_MADE[0] += 1
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what, file=sys.stderr)
    return condition


def finish(name):
    """The script's exit status: 1 after a failed check (with their number), else 0."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
        return 1
    print("%s: all checks passed" % name)
    return 0


class HarnessRun:
    """One run of the harness. `call(cmd, args)` answers the answer line of one request."""

    def __init__(self, path, env, **popen):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, **popen)

    def ok(self, cmd, args):
        """The "ok" value of the answer; an error answer raises."""
        answer = self.call(cmd, args)
        if "ok" not in answer:
            raise RuntimeError("%s failed: %s" % (cmd, answer.get("err")))
        return answer["ok"]

    def close(self, timeout=20):
        """Ends the input and waits for the harness to leave; kills it when it does not."""
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=timeout)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class Native(HarnessRun):
    """A run of the harness asked one request at a time; events between answers are passed over."""

    def __init__(self, path, env):
        super().__init__(path, env, text=True, bufsize=1)

    def call(self, cmd, args):
        self.proc.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("harness ended while waiting for " + cmd)
            answer = json.loads(line)
            if "event" not in answer:
                return answer


def lookup_dek():
    """The store's data-encryption key from the keyring of the session (checked to be 32 bytes)."""
    text = subprocess.run(["secret-tool", "lookup", "service", "app.tessarin.desktop", "account", "local_db_dek_v1"],
                          check=True, capture_output=True, text=True).stdout.strip()
    dek = base64.b64decode(text)
    check(len(dek) == 32, "the credential entry holds a 32-byte key")
    return dek
