"""An independent implementation of the group sender-key formats: the "TSK1" group message, its
additional data, the sender chains and the sender-key distribution payload. It builds on the
pairwise peer of ../pairwise (its chain step under the sender-key label) and shares no code with
the native engine."""

import json
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pairwise"))
import pairwise_peer as pairwise  # noqa: E402

MAGIC = b"TSK1"
WINDOW = 2000
MAX_U32 = 0xFFFFFFFF


def aad(conversation_id, epoch, sender_user_id):
    return conversation_id.encode() + b"\x00" + struct.pack(">Q", epoch) + b"\x00" + sender_user_id.encode()


class Chain:
    """One sender chain: the current chain key and the counter of the next message."""

    def __init__(self, key, n=0):
        self.key = key
        self.n = n

    def step(self, n):
        return pairwise.chain_step(self.key, n, pairwise.SENDER_KEY_LABEL)

    def skip(self, count):
        """Drops the next `count` message keys, as a sender whose messages got lost."""
        for _ in range(count):
            _, self.key = self.step(self.n)
            self.n = min(self.n + 1, MAX_U32)

    def seal(self, epoch, conversation_id, sender_user_id, plaintext):
        n = self.n
        message_key, self.key = self.step(n)
        self.n = min(n + 1, MAX_U32)
        header = MAGIC + struct.pack(">QI", epoch, n)
        nonce = header[4:16]
        return header + nonce + AESGCM(message_key).encrypt(nonce, plaintext, aad(conversation_id, epoch, sender_user_id))

    def open(self, message, conversation_id, sender_user_id):
        if len(message) < 44 or message[:4] != MAGIC:
            raise ValueError("not a group message")
        epoch, m = struct.unpack(">QI", message[4:16])
        if m < self.n or m - self.n > WINDOW:
            raise ValueError("counter outside the window")
        key, n = self.key, self.n
        while n < m:
            _, key = pairwise.chain_step(key, n, pairwise.SENDER_KEY_LABEL)
            n += 1
        message_key, next_key = pairwise.chain_step(key, m, pairwise.SENDER_KEY_LABEL)
        plaintext = AESGCM(message_key).decrypt(message[16:28], message[28:], aad(conversation_id, epoch, sender_user_id))
        self.key, self.n = next_key, min(m + 1, MAX_U32)
        return plaintext


def skdm_payload(conversation_id, epoch, sender_user_id, chain):
    """The distribution payload's exact text: compact, keys in their fixed order."""
    import base64
    return json.dumps({"v": 1, "type": "skdm", "conversationId": conversation_id, "groupEpoch": epoch,
                       "senderUserId": sender_user_id, "chainKeyB64": base64.b64encode(chain.key).decode(),
                       "chainN": chain.n}, separators=(",", ":"), ensure_ascii=False)
