"""Runs group messages and sender-key distribution between the native engine (through the
headless harness) and the independent Python implementation, in both directions, and checks the
group state file on disk.

Usage: group_interop_test.py PATH_TO_TESSARIN_INVOKE
Expects a private D-Bus session with an unlocked keyring (tests/support/with-private-keyring)."""

import base64
import json
import os
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "pairwise"))
sys.path.insert(0, os.path.join(here, "..", "..", "support"))
import group_peer as group  # noqa: E402
import pairwise_peer as pairwise  # noqa: E402
from harness_client import Native, check, finish, lookup_dek  # noqa: E402

b64 = lambda b: base64.b64encode(b).decode()  # noqa: E731
unb64 = base64.b64decode
CONV = "grp.1"


def process_python_skdm(native, session, channel, epoch, chain):
    """Python's sender key of `epoch`, sealed in the pairwise session: the native side's answer."""
    return native.ok("crypto_group_process_skdm_sealed", {"request": {
        "conversationId": CONV, "sessionHandle": session,
        "ciphertextB64": b64(channel.seal(group.skdm_payload(CONV, epoch, "py", chain).encode()))}})


def main():
    harness = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tessarin-group-interop-")
    os.chmod(work, 0o700)
    native = Native(harness, dict(os.environ, LOCALAPPDATA=work))
    try:
        root = native.ok("local_store_init", {"request": {}})["rootPath"]
        identity = native.ok("crypto_generate_identity", {})
        py_identity = pairwise.KeyPair()
        opk = unb64(identity["oneTimePrekeyPublicB64"])
        channel, ephemeral = pairwise.initiate(py_identity, unb64(identity["identityPublicB64"]),
                                               unb64(identity["signedPrekeyPublicB64"]), opk)
        session = native.ok("crypto_establish_session", {"request": {
            "localHandle": "id_local", "remoteBundle": {"identityPublicB64": "", "signedPrekeyPublicB64": ""},
            "initiator": False, "remoteIdentityPublicB64": b64(py_identity.public),
            "remoteEkPublicB64": b64(ephemeral), "remoteOpkPublicB64": b64(opk),
            "peerUserId": "py", "peerDeviceId": "d1"}})["sessionHandle"]
        native.ok("crypto_group_init", {"request": {"conversationId": CONV, "localUserId": "native",
                                                    "initialMemberIds": ["py"], "initialEpoch": 3}})

        # 1. The native side distributes its chain; Python opens its group messages.
        created = native.ok("crypto_group_create_skdm_for_targets",
                            {"request": {"conversationId": CONV, "targetUserIds": ["py"]}})
        sealed = native.ok("crypto_group_seal_skdm", {"request": {
            "skdmHandle": created["skdmHandle"], "sessionHandle": session, "targetUserId": "py"}})
        text = channel.open(unb64(sealed["ciphertextB64"])).decode()
        payload = json.loads(text)
        native_chain = group.Chain(unb64(payload["chainKeyB64"]), payload["chainN"])
        check(text == group.skdm_payload(CONV, 3, "native", native_chain), "payload text: " + text)
        messages = [native.ok("crypto_group_encrypt", {"request": {"conversationId": CONV, "plaintext": t}})
                    for t in ["", "hello group", "caf\u00e9 \U0001F510", "skipped", "after the skip"]]
        check(all(m["groupEpoch"] == 3 and m["contentType"] == "signal_sender_key" for m in messages), "answers")
        for i in [0, 1, 2, 4]:
            plaintext = native_chain.open(unb64(messages[i]["ciphertextB64"]), CONV, "native").decode()
            check(plaintext == ["", "hello group", "caf\u00e9 \U0001F510", "", "after the skip"][i],
                  "python opens native message %d" % i)
        check(len(unb64(messages[0]["ciphertextB64"])) == 44, "empty message is 44 bytes")

        # 2. Python distributes its chain through the pairwise session; the native side opens.
        py_chain = group.Chain(os.urandom(32), 0)
        answer = process_python_skdm(native, session, channel, 3, py_chain)
        check(answer == {"ok": True, "groupEpoch": 3, "senderUserId": "py", "epochAdopted": False},
              "process answer %r" % answer)
        for plaintext, skip in [("from python", 0), ("", 0), ("jumped ahead", 7), ("\u00fcber", 0)]:
            py_chain.skip(skip)
            message = py_chain.seal(3, CONV, "py", plaintext.encode())
            opened = native.ok("crypto_group_decrypt", {"request": {
                "conversationId": CONV, "senderUserId": "py", "ciphertextB64": b64(message), "groupEpoch": 3}})
            check(opened == {"status": "ok", "plaintext": plaintext, "groupEpoch": 3, "expectedEpoch": None,
                             "gotEpoch": None}, "native opens python's %r: %r" % (plaintext, opened))

        # The group file holds exactly both sides' chains, as Python computes them (after a
        # commit: openings move group states on in memory until then).
        native.ok("local_store_commit", {})
        dek = lookup_dek()
        with open(os.path.join(root, "groups", "grp_1.blob"), "rb") as f:
            record = pairwise.open_sealed_store_file(dek, f.read()).decode()
        expected = ('{"v":1,"conversationId":"grp.1","groupEpoch":3,"localUserId":"native","ownChainKeyB64":"%s",'
                    '"ownN":%d,"remotes":[{"senderUserId":"py","chainKeyB64":"%s","n":%d}],"groupKeyB64":null}'
                    % (b64(native_chain.key), native_chain.n, b64(py_chain.key), py_chain.n))
        check(record == expected, "group file:\n  got      %s\n  expected %s" % (record, expected))

        # A tampered message costs the chain; a newer epoch from Python is adopted.
        bad = bytearray(py_chain.seal(3, CONV, "py", b"tampered"))
        bad[-1] ^= 1
        opened = native.ok("crypto_group_decrypt", {"request": {
            "conversationId": CONV, "senderUserId": "py", "ciphertextB64": b64(bytes(bad))}})
        check(opened["status"] == "sender_key_missing", "tampered message: %r" % opened)
        fresh = group.Chain(os.urandom(32), 0)
        answer = process_python_skdm(native, session, channel, 4, fresh)
        check(answer == {"ok": True, "groupEpoch": 4, "senderUserId": "py", "epochAdopted": True},
              "newer epoch adopted: %r" % answer)
        opened = native.ok("crypto_group_decrypt", {"request": {
            "conversationId": CONV, "senderUserId": "py", "ciphertextB64": b64(fresh.seal(4, CONV, "py", b"epoch 4"))}})
        check(opened["status"] == "ok" and opened["plaintext"] == "epoch 4", "epoch 4 message: %r" % opened)
        # The native side's own chain was replaced with the epoch: its messages now carry epoch 4.
        message = native.ok("crypto_group_encrypt", {"request": {"conversationId": CONV, "plaintext": "x"}})
        check(unb64(message["ciphertextB64"])[4:16] == (4).to_bytes(8, "big") + b"\0\0\0\0", "epoch 4 header")
    finally:
        native.close()
        shutil.rmtree(work, ignore_errors=True)
    return finish("group interop")


if __name__ == "__main__":
    sys.exit(main())
