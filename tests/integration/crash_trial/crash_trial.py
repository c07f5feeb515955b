"""Crash trial: the headless harness is killed with SIGKILL while it stores messages, seals and
opens, then started again; everything it answered "ok" before the kill must still be there, and
the conversation must go on.

- puts: carol stores a stream of message records; after the restart every answered record is
  listed with exactly the payload it was stored with (none missing, none torn).
- seals: alice seals a stream of messages to bob; every answered ciphertext opens at bob, in
  order, also when alice's last step reached its session file but its answer never left.
- opens: bob opens a stream of alice's messages, with a commit of the store after every few (as
  the page commits before its cursor moves); after the restart the envelopes from the last
  answered one on are handed over again, and each opens to its text. The session file a kill
  leaves is the one of the last commit or older: an opening writes with the commit.

Usage: crash_trial.py PATH_TO_TESSARIN_INVOKE [WORK_FOLDER]
The parties' folders go in WORK_FOLDER (default: HOME). Expects a private D-Bus session with an
unlocked keyring (tests/support/with-private-keyring). The trial runs for
TESSARIN_CRASH_TRIAL_SECONDS (default 40) after its set-up, at least three rounds."""

import json
import os
import random
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from harness_client import CHECKS_MADE, HarnessRun, check, finish  # noqa: E402

TIME_BUDGET = float(os.environ.get("TESSARIN_CRASH_TRIAL_SECONDS", "40"))
MIN_ROUNDS = 3
MAX_ROUNDS = 40
STREAM = 30  # requests in flight per trial
ANSWER_TIMEOUT = 60

COUNTS = {"trials": 0, "kills": 0}


class Harness(HarnessRun):
    """One run of the harness for one party. Answers are read on a thread of their own, so the
    process can be killed while requests are still queued."""

    def __init__(self, path, env):
        super().__init__(path, env, stderr=subprocess.DEVNULL)
        self.answers = {}
        self.ended = False
        self.next_id = 0
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = json.loads(raw)
            if "event" in line:
                continue
            with self.cond:
                self.answers[line.get("id")] = line
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def send_all(self, requests):
        ids = list(range(self.next_id, self.next_id + len(requests)))
        self.next_id += len(requests)
        text = "".join(json.dumps({"cmd": cmd, "args": args, "id": i}) + "\n"
                       for i, (cmd, args) in zip(ids, requests))
        try:
            self.proc.stdin.write(text.encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass
        return ids

    def answered(self, ids):
        return sum(1 for i in ids if i in self.answers)

    def call(self, cmd, args):
        (i,) = self.send_all([(cmd, args)])
        with self.cond:
            self.cond.wait_for(lambda: i in self.answers or self.ended, ANSWER_TIMEOUT)
            answer = self.answers.get(i)
        if answer is None:
            raise RuntimeError("no answer to " + cmd)
        return answer

    def run_and_kill(self, requests):
        """Sends the requests at once and kills the process after a random number of answers
        and a random few milliseconds; answers each request's answer, None when none came."""
        ids = self.send_all(requests)
        after = random.randrange(len(ids))
        delay = random.uniform(0, 0.004)
        with self.cond:
            self.cond.wait_for(lambda: self.answered(ids) >= after or self.ended, ANSWER_TIMEOUT)
        time.sleep(delay)
        self.proc.kill()
        self.proc.wait()
        self.reader.join(ANSWER_TIMEOUT)
        COUNTS["kills"] += 1
        return [self.answers.get(i) for i in ids]

    def close(self):
        super().close(timeout=ANSWER_TIMEOUT)


class Party:
    def __init__(self, harness, work, name):
        self.harness = harness
        self.name = name
        home = os.path.join(work, name)
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, HOME=home, LOCALAPPDATA=os.path.join(home, "appdata"))
        self.run = None

    def start(self):
        self.run = Harness(self.harness, self.env)
        return self.run.ok("local_store_init", {"request": {}})

    def stop(self):
        if self.run is not None:
            self.run.close()
            self.run = None


def seal_request(handle, text):
    return ("crypto_seal_message", {"request": {"sessionHandle": handle, "plaintext": text}})


def open_request(handle, ciphertext):
    return ("crypto_open_message", {"request": {"sessionHandle": handle, "ciphertextB64": ciphertext}})


def opened_text(answer):
    if answer is None or "ok" not in answer or answer["ok"].get("status") != "ok":
        return None
    return answer["ok"]["plaintext"]


def put_trial(carol, trial, stored):
    conversation = "crash-%d" % trial
    payloads = ["payload %d/%d %s" % (trial, i, "x" * random.randrange(3000)) for i in range(STREAM)]
    requests = [("local_store_put_message", {"request": {
        "id": "m%d" % i, "conversationId": conversation, "serverTs": i, "sendState": "sent",
        "payload": payloads[i]}}) for i in range(STREAM)]
    answers = carol.run.run_and_kill(requests)
    journal = {}
    for i, answer in enumerate(answers):
        if answer is None:
            continue
        if check("ok" in answer, "put %d/%d answered an error: %s" % (trial, i, answer)):
            journal["m%d" % i] = payloads[i]
    stored[conversation] = journal
    carol.start()
    listed = {item["id"]: item["payload"] for item in carol.run.ok("local_store_list_messages",
                                                                   {"conversationId": conversation})}
    for message_id, payload in journal.items():
        check(listed.get(message_id) == payload, "put %d: answered record %s missing or torn after a restart"
              % (trial, message_id))
    for message_id, payload in listed.items():
        check(payload == payloads[int(message_id[1:])], "put %d: record %s listed with another payload"
              % (trial, message_id))


def seal_trial(alice, bob, trial):
    texts = ["seal %d/%d" % (trial, i) for i in range(STREAM)]
    answers = alice.run.run_and_kill([seal_request("sess_bob__b1", t) for t in texts])
    journal = []
    for text, answer in zip(texts, answers):
        if answer is None:
            continue
        if check("ok" in answer, "seal %d answered an error: %s" % (trial, answer)):
            journal.append((text, answer["ok"]["ciphertextB64"]))
    restarted = alice.start()
    check([s["handle"] for s in restarted["sessions"]] == ["sess_bob__b1"], "seal %d: alice's session restored" % trial)
    after = "after seal trial %d" % trial
    journal.append((after, alice.run.ok(*seal_request("sess_bob__b1", after))["ciphertextB64"]))
    for text, ciphertext in journal:
        answer = bob.run.call(*open_request("sess_alice__a1", ciphertext))
        check(opened_text(answer) == text, "seal %d: bob opens %r: %s" % (trial, text, answer))
    bob.run.ok("local_store_commit", {})


COMMIT_EVERY = 4  # openings between two commits in the open trial


def open_trial(alice, bob, trial):
    texts = ["open %d/%d" % (trial, i) for i in range(STREAM)]
    sealed = [alice.run.ok(*seal_request("sess_bob__b1", t))["ciphertextB64"] for t in texts]
    requests = []
    for i, ciphertext in enumerate(sealed):
        requests.append(open_request("sess_alice__a1", ciphertext))
        if i % COMMIT_EVERY == COMMIT_EVERY - 1:
            requests.append(("local_store_commit", {}))
    all_answers = bob.run.run_and_kill(requests)
    answers = []
    for (cmd, _), answer in zip(requests, all_answers):
        if cmd == "local_store_commit":
            check(answer is None or answer.get("ok", "missing") is None,
                  "open %d: a commit answered %s" % (trial, answer))
        else:
            answers.append(answer)
    first_unanswered = next((i for i, a in enumerate(answers) if a is None), len(answers))
    for i in range(first_unanswered):
        check(opened_text(answers[i]) == texts[i], "open %d: answer %d is %s" % (trial, i, answers[i]))
    check(all(a is None for a in answers[first_unanswered:]), "open %d: answers after a missing one" % trial)
    bob.start()
    # The envelopes not answered are handed over again, and so is the last answered one.
    for i in range(max(0, first_unanswered - 1), len(sealed)):
        answer = bob.run.call(*open_request("sess_alice__a1", sealed[i]))
        check(opened_text(answer) == texts[i], "open %d: message %d after the restart: %s" % (trial, i, answer))


def main():
    harness = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else os.environ["HOME"]
    random.seed(os.environ.get("TESSARIN_CRASH_TRIAL_SEED", str(time.time_ns())))
    alice, bob, carol = Party(harness, work, "alice"), Party(harness, work, "bob"), Party(harness, work, "carol")
    try:
        alice.start()
        alice_identity = alice.run.ok("crypto_generate_identity", {})
        bob.start()
        bob.run.ok("crypto_generate_identity", {})
        bundle = bob.run.ok("crypto_export_public_bundle", {"handle": "id_local"})
        initiated = alice.run.ok("crypto_establish_session", {"request": {
            "localHandle": "id_local", "remoteBundle": bundle, "initiator": True,
            "peerUserId": "bob", "peerDeviceId": "b1"}})
        bob.run.ok("crypto_establish_session", {"request": {
            "localHandle": "id_local",
            "remoteBundle": {"identityPublicB64": "unused", "signedPrekeyPublicB64": "unused"},
            "initiator": False, "remoteIdentityPublicB64": alice_identity["identityPublicB64"],
            "remoteEkPublicB64": initiated["ephemeralPublicB64"],
            "remoteOpkPublicB64": bundle["oneTimePrekeyPublicB64"],
            "peerUserId": "alice", "peerDeviceId": "a1"}})
        carol.start()

        stored = {}
        deadline = time.monotonic() + TIME_BUDGET
        rounds = 0
        while rounds < MIN_ROUNDS or (rounds < MAX_ROUNDS and time.monotonic() < deadline):
            put_trial(carol, rounds, stored)
            seal_trial(alice, bob, rounds)
            open_trial(alice, bob, rounds)
            COUNTS["trials"] += 3
            rounds += 1

        # Every record answered in any round is still there after all the kills.
        carol.stop()
        carol.start()
        for conversation, journal in stored.items():
            listed = {item["id"]: item["payload"] for item in carol.run.ok(
                "local_store_list_messages", {"conversationId": conversation})}
            for message_id, payload in journal.items():
                check(listed.get(message_id) == payload, "%s/%s missing at the end" % (conversation, message_id))
    finally:
        for party in (alice, bob, carol):
            party.stop()
    print("crash trial: %d trials, %d kills, %d checks" % (COUNTS["trials"], COUNTS["kills"], CHECKS_MADE[0]))
    return finish("crash trial")


if __name__ == "__main__":
    sys.exit(main())
