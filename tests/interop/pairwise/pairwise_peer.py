"""A second, independent implementation of the pairwise protocol: the X3DH-style key
agreement, the chain step and the pairwise message format, on Python's cryptography package.
It shares no code with the native engine and is used to check that both speak the same bytes."""

import hashlib
import hmac
import os
import struct

from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives import serialization

ROOT_LABEL = b"DudazudoRirad/X3DH/v1"
RATCHET_LABEL = b"DudazudoRirad/Ratchet/v1"
SENDER_KEY_LABEL = b"DudazudoRirad/SenderKey/v1"
SPK_TAG_LABEL = b"DudazudoRirad/SPK-SIG/v1"
MAX_U32 = 0xFFFFFFFF


def hkdf_extract(salt, ikm):
    return hmac.new(salt if salt else b"\x00" * 32, ikm, hashlib.sha256).digest()


def hkdf_expand32(prk, info):
    return hmac.new(prk, info + b"\x01", hashlib.sha256).digest()


def chain_step(chain_key, n, label=RATCHET_LABEL):
    prk = hkdf_extract(None, chain_key)
    counter = struct.pack(">I", n)
    return hkdf_expand32(prk, label + b"msg" + counter), hkdf_expand32(prk, label + b"ck" + counter)


def initial_chain(root_key, name):
    return hkdf_expand32(hkdf_extract(None, root_key), RATCHET_LABEL + name)


def root_key(dh1, dh2, dh3, dh4):
    return hkdf_expand32(hkdf_extract(b"\x00" * 32, dh1 + dh2 + dh3 + dh4), ROOT_LABEL)


class KeyPair:
    def __init__(self, secret=None):
        self.secret = secret if secret is not None else os.urandom(32)
        self.private = X25519PrivateKey.from_private_bytes(self.secret)
        self.public = self.private.public_key().public_bytes(
            serialization.Encoding.Raw, serialization.PublicFormat.Raw)

    def agree(self, public):
        return self.private.exchange(X25519PublicKey.from_public_bytes(public))


def public_of(secret):
    return KeyPair(secret).public


def signed_prekey_tag(identity_secret, spk_public):
    return hmac.new(identity_secret, SPK_TAG_LABEL + spk_public, hashlib.sha256).digest()


class Session:
    def __init__(self, send_chain, recv_chain, peer_identity):
        self.send_chain = send_chain
        self.recv_chain = recv_chain
        self.send_n = 0
        self.recv_n = 0
        self.peer_identity = peer_identity

    def seal(self, plaintext):
        n = self.send_n
        message_key, self.send_chain = chain_step(self.send_chain, n)
        self.send_n = min(n + 1, MAX_U32)
        nonce = b"\x00" * 8 + struct.pack(">I", n)
        return struct.pack(">I", n) + nonce + AESGCM(message_key).encrypt(nonce, plaintext, None)

    def open(self, message):
        if len(message) < 32:
            raise ValueError("short message")
        (n,) = struct.unpack(">I", message[:4])
        if n != self.recv_n:
            raise ValueError("unexpected message number")
        message_key, next_chain = chain_step(self.recv_chain, n)
        plaintext = AESGCM(message_key).decrypt(message[4:16], message[16:], None)
        self.recv_chain = next_chain
        self.recv_n = min(n + 1, MAX_U32)
        return plaintext

    def state_json(self):
        """The session state exactly as a session file must carry it."""
        def arr(b):
            return "[" + ",".join(str(x) for x in b) + "]"
        peer = arr(self.peer_identity) if self.peer_identity is not None else "null"
        return ('{"send_chain_key":%s,"recv_chain_key":%s,"send_n":%d,"recv_n":%d,"peer_identity_public":%s}'
                % (arr(self.send_chain), arr(self.recv_chain), self.send_n, self.recv_n, peer))


def initiate(identity, peer_identity, peer_spk, peer_opk):
    """Initiator: answers (session, ephemeral public key)."""
    ephemeral = KeyPair()
    dh1 = identity.agree(peer_spk)
    dh2 = ephemeral.agree(peer_identity)
    dh3 = ephemeral.agree(peer_spk)
    dh4 = ephemeral.agree(peer_opk)
    rk = root_key(dh1, dh2, dh3, dh4)
    session = Session(initial_chain(rk, b"alice-send"), initial_chain(rk, b"alice-recv"), peer_identity)
    return session, ephemeral.public


def respond(identity, signed_prekey, one_time_prekey, initiator_identity, initiator_ephemeral):
    dh1 = signed_prekey.agree(initiator_identity)
    dh2 = identity.agree(initiator_ephemeral)
    dh3 = signed_prekey.agree(initiator_ephemeral)
    dh4 = one_time_prekey.agree(initiator_ephemeral)
    rk = root_key(dh1, dh2, dh3, dh4)
    return Session(initial_chain(rk, b"alice-recv"), initial_chain(rk, b"alice-send"), initiator_identity)


def open_sealed_store_file(dek, data):
    """The store's file envelope: "TSN1", 12-byte nonce, AES-256-GCM ciphertext and tag."""
    if len(data) < 32 or data[:4] != b"TSN1":
        raise ValueError("not a sealed store file")
    return AESGCM(dek).decrypt(data[4:16], data[16:], None)
