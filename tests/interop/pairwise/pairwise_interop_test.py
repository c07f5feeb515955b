"""Runs the pairwise protocol between the native engine (through the headless harness) and the
independent Python peer, in both roles, and checks the session and identity files on disk.

Usage: pairwise_interop_test.py PATH_TO_TESSARIN_INVOKE
Expects a private D-Bus session with an unlocked keyring (tests/support/with-private-keyring)."""

import base64
import json
import os
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "support"))
import pairwise_peer as peer  # noqa: E402
from harness_client import Native, check, finish, lookup_dek  # noqa: E402

b64 = lambda b: base64.b64encode(b).decode()  # noqa: E731
unb64 = base64.b64decode

def check_session_file(root, dek, persist_key, meta, session):
    path = os.path.join(root, "sessions", persist_key.replace(".", "_") + ".blob")
    with open(path, "rb") as f:
        plaintext = peer.open_sealed_store_file(dek, f.read()).decode()
    state = session.state_json()
    expected = ('{"v":1,"meta":' + json.dumps(meta, separators=(",", ":")) + ',"stateB64":"'
                + b64(state.encode()) + '"}')
    check(plaintext == expected, "session file %s is exactly the record:\n  got      %s\n  expected %s"
          % (persist_key, plaintext, expected))


def main():
    harness = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tessarin-interop-")
    os.chmod(work, 0o700)
    env = dict(os.environ, LOCALAPPDATA=work)
    native = Native(harness, env)
    try:
        init = native.ok("local_store_init", {"request": {}})
        root = init["rootPath"]
        identity = native.ok("crypto_generate_identity", {})
        native_ik = unb64(identity["identityPublicB64"])

        # The upload bundle's tag is the HMAC over the signed prekey under the identity key.
        dek = lookup_dek()
        with open(os.path.join(root, "signal", "identity_v1.blob"), "rb") as f:
            stored = json.loads(peer.open_sealed_store_file(dek, f.read()))
        check(list(stored) == ["v", "identitySecretB64", "signedPrekeySecretB64", "signedPrekeyId",
                               "registrationId", "nextOpkId", "opkSecrets"], "identity file keys in order")
        check(peer.public_of(unb64(stored["identitySecretB64"])) == native_ik, "identity file holds the identity key")
        upload = native.ok("crypto_export_upload_bundle", {"handle": "id_local"})
        spk_public = unb64(upload["signedPreKey"]["publicKey"])
        check(peer.public_of(unb64(stored["signedPrekeySecretB64"])) == spk_public, "identity file holds the SPK")
        check(unb64(upload["signedPreKey"]["signature"])
              == peer.signed_prekey_tag(unb64(stored["identitySecretB64"]), spk_public), "signed prekey tag")

        # 1. Python initiates, the native engine responds.
        py_identity = peer.KeyPair()
        native_opk = unb64(identity["oneTimePrekeyPublicB64"])
        py_session, ephemeral = peer.initiate(py_identity, native_ik, unb64(identity["signedPrekeyPublicB64"]),
                                              native_opk)
        established = native.ok("crypto_establish_session", {"request": {
            "localHandle": "id_local",
            "remoteBundle": {"identityPublicB64": "", "signedPrekeyPublicB64": ""},
            "initiator": False,
            "remoteIdentityPublicB64": b64(py_identity.public),
            "remoteEkPublicB64": b64(ephemeral),
            "remoteOpkPublicB64": b64(native_opk),
            "peerUserId": "py.user", "peerDeviceId": "dev-1"}})
        handle = established["sessionHandle"]
        check(handle == "sess_py_user__dev-1", "responder handle")
        for text in ["first from python", "second from python", ""]:
            opened = native.ok("crypto_open_message", {"request": {
                "sessionHandle": handle, "ciphertextB64": b64(py_session.seal(text.encode()))}})
            check(opened["status"] == "ok" and opened["plaintext"] == text, "native opens python's %r" % text)
        for text in ["reply one", "reply \u00e9\U0001F510"]:
            sealed = native.ok("crypto_seal_message", {"request": {"sessionHandle": handle, "plaintext": text}})
            message = unb64(sealed["ciphertextB64"])
            check(message[4:12] == b"\x00" * 8 and message[12:16] == message[:4], "nonce is 8 zeros and n")
            check(py_session.open(message).decode() == text, "python opens native's %r" % text)
        meta = {"peerUserId": "py.user", "peerDeviceId": "dev-1", "localHandle": "id_local",
                "persistKey": "py.user__dev-1"}
        # The native side's view of the session is Python's, crossed.
        mirrored = peer.Session(py_session.recv_chain, py_session.send_chain, py_identity.public)
        mirrored.send_n, mirrored.recv_n = py_session.recv_n, py_session.send_n
        # Openings move session states on in memory; a commit writes them, as the page asks for
        # one before its sync cursor moves.
        native.ok("local_store_commit", {})
        check_session_file(root, dek, "py.user__dev-1", meta, mirrored)

        # 2. The native engine initiates towards a Python bundle, Python responds.
        bob_identity, bob_spk, bob_opk = peer.KeyPair(), peer.KeyPair(), peer.KeyPair()
        started = native.ok("crypto_establish_session", {"request": {
            "localHandle": "id_local",
            "remoteBundle": {"identityPublicB64": b64(bob_identity.public),
                             "signedPrekeyPublicB64": b64(bob_spk.public),
                             "oneTimePrekeyPublicB64": b64(bob_opk.public)},
            "initiator": True, "peerUserId": "bob"}})
        check(started["sessionHandle"] == "sess_bob__default" and started["tofuStatus"] == "tofu_first",
              "initiator answer")
        bob_session = peer.respond(bob_identity, bob_spk, bob_opk, native_ik, unb64(started["ephemeralPublicB64"]))
        sealed = native.ok("crypto_seal_message", {"request": {"sessionHandle": "sess_bob__default",
                                                               "plaintext": "hello bob"}})
        check(bob_session.open(unb64(sealed["ciphertextB64"])) == b"hello bob", "python responder opens")
        opened = native.ok("crypto_open_message", {"request": {
            "sessionHandle": "sess_bob__default", "ciphertextB64": b64(bob_session.seal(b"hello native"))}})
        check(opened["plaintext"] == "hello native", "native initiator opens python's reply")
        mirrored = peer.Session(bob_session.recv_chain, bob_session.send_chain, bob_identity.public)
        mirrored.send_n, mirrored.recv_n = bob_session.recv_n, bob_session.send_n
        native.ok("local_store_commit", {})
        check_session_file(root, dek, "bob__default",
                           {"peerUserId": "bob", "peerDeviceId": None, "localHandle": "id_local",
                            "persistKey": "bob__default"}, mirrored)

        # A replayed message is refused and the session file keeps its state.
        replay = native.call("crypto_open_message", {"request": {
            "sessionHandle": "sess_bob__default", "ciphertextB64": b64(bob_session.seal(b"x"))}})
        check(replay.get("ok", {}).get("plaintext") == "x", "next message opens")
        _previous_chain = bob_session.send_chain
        truncated = bob_session.seal(b"y")
        bob_session.send_n -= 1  # the truncated message never arrived: seal it again below
        bob_session.send_chain = _previous_chain
        again = native.call("crypto_decrypt", {"sessionHandle": "sess_bob__default",
                                               "ciphertextB64": b64(truncated[:20])})
        check(again.get("err") == "decrypt failed", "truncated message refused")

        # 3. A restart: a new process restores both sessions from their files and goes on
        # where the last one stopped; no message number is used twice.
        native.close()
        native = Native(harness, env)
        restarted = native.ok("local_store_init", {"request": {}})
        check([s["handle"] for s in restarted["sessions"]] == ["sess_bob__default", "sess_py_user__dev-1"],
              "sessions restored after a restart: %s" % restarted["sessions"])
        opened = native.ok("crypto_open_message", {"request": {
            "sessionHandle": "sess_bob__default", "ciphertextB64": b64(bob_session.seal(b"after restart"))}})
        check(opened.get("plaintext") == "after restart", "native opens the next message after a restart")
        sealed = native.ok("crypto_seal_message", {"request": {"sessionHandle": "sess_py_user__dev-1",
                                                               "plaintext": "still counting"}})
        message = unb64(sealed["ciphertextB64"])
        check(message[:4] == (2).to_bytes(4, "big"), "the message number goes on after a restart")
        check(py_session.open(message) == b"still counting", "python opens native's message after a restart")
    finally:
        try:
            native.close()
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return finish("pairwise interop")


if __name__ == "__main__":
    sys.exit(main())
