// The floor of the delivery benchmark: the same work without any page. Two headless harnesses
// (the native engine, each with its own data folder and keyring, see ScriptedMember) are two
// people of the test server; a line goes from one to the other as the windows send it: sealed,
// sent over the realtime socket in the page's frame, relayed by the server, opened, stored as the
// page stores a received line and committed. Timed per line from before the seal to the commit,
// with the split.
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';

import { ScriptedMember } from '../../tests/e2e/src/groups/scriptedMember';

export interface FloorLine {
  totalMs: number;
  sealMs: number;
  relayMs: number;
  openMs: number;
  storeMs: number;
  commitMs: number;
}

interface Incoming {
  at: number;
  message: { id: string; ciphertext: string; senderId: string; senderDeviceId: string; serverTs: string; conversationId: string };
}

const encode = (payload: object) => Buffer.from(JSON.stringify(payload), 'utf8').toString('base64');
const decode = (text: string) => JSON.parse(Buffer.from(text, 'base64').toString('utf8')) as Record<string, string>;

/** `count` lines `gapMs` apart from one harness to the other, each timed as above. */
export async function floorLines(baseUrl: string, root: string, count: number, gapMs: number): Promise<FloorLine[]> {
  const sender = new ScriptedMember('floor-sender', baseUrl, join(root, 'floor-sender'));
  const receiver = new ScriptedMember('floor-receiver', baseUrl, join(root, 'floor-receiver'));
  try {
    await sender.register('Floor Sender');
    await receiver.register('Floor Receiver');
    const request = await sender.api<{ id: string }>('POST', '/v1/contacts/request', { username: receiver.username });
    const accepted = await receiver.api<{ conversation: { id: string } }>('POST', `/v1/contacts/request/${request.id}/accept`, {});
    const conversationId = accepted.conversation.id;

    // the sender's session from the receiver's published bundle; the receiver answers its handshake
    const senderHandle = (await sender.native<{ handle: string }>('crypto_generate_identity', {})).handle;
    const senderKey = (await sender.native<{ identityKey: string }>('crypto_export_upload_bundle', { handle: senderHandle })).identityKey;
    const receiverHandle = (await receiver.native<{ handle: string }>('crypto_generate_identity', {})).handle;
    const published = await sender.api<{ deviceId: string; bundle: { identityKey: string; signedPreKey: { publicKey: string }; oneTimePreKey?: { publicKey: string } } }>(
      'GET',
      `/v1/keys/bundle/${receiver.userId}`,
    );
    const opk = published.bundle.oneTimePreKey?.publicKey ?? null;
    const out = await sender.native<{ sessionHandle: string; ephemeralPublicB64: string }>('crypto_establish_session', {
      request: {
        localHandle: senderHandle, initiator: true, peerUserId: receiver.userId, peerDeviceId: published.deviceId, acceptIdentityChange: false,
        remoteBundle: { identityPublicB64: published.bundle.identityKey, signedPrekeyPublicB64: published.bundle.signedPreKey.publicKey, oneTimePrekeyPublicB64: opk },
      },
    });
    let inbound = '';
    const arrived: ((frame: Incoming) => void)[] = [];
    const receiverSocket = await receiver.extraSocket((frame, at) => {
      if (frame.op === 'message.incoming') arrived.shift()?.({ at, message: frame.message as Incoming['message'] });
    });
    const senderSocket = await sender.extraSocket(() => undefined);
    const lines: FloorLine[] = [];
    try {
      for (let i = 0; i <= count; i++) {
        const body = `floor ${String(i)}`;
        const clientMsgId = randomUUID();
        const plaintext = JSON.stringify({ v: 1, type: 'text', body, clientMsgId, tsClient: Date.now() });
        const next = new Promise<Incoming>((resolve) => arrived.push(resolve));
        const start = performance.now();
        const { ciphertextB64 } = await sender.native<{ ciphertextB64: string }>('crypto_seal_message', {
          request: { sessionHandle: out.sessionHandle, plaintext },
        });
        const wire = i === 0
          ? { v: 1, kind: 'prekey', senderIdentityPublicB64: senderKey, senderEkPublicB64: out.ephemeralPublicB64, receiverOpkPublicB64: opk, sealedB64: ciphertextB64 }
          : { v: 1, kind: 'message', sealedB64: ciphertextB64 };
        const sealed = performance.now();
        senderSocket.send({
          op: 'message.send', reqId: `floor-${clientMsgId}`, conversationId, clientMsgId, contentType: 'signal',
          recipients: [{ deviceId: published.deviceId, ciphertext: encode(wire) }],
        });
        const frame = await next;
        const payload = decode(frame.message.ciphertext);
        if (i === 0) {
          // the handshake's session (set up once, as the receiving page does for a new peer)
          inbound = (await receiver.native<{ sessionHandle: string }>('crypto_establish_session', {
            request: {
              localHandle: receiverHandle, initiator: false, peerUserId: sender.userId, peerDeviceId: frame.message.senderDeviceId, acceptIdentityChange: false,
              remoteBundle: { identityPublicB64: senderKey, signedPrekeyPublicB64: senderKey, oneTimePrekeyPublicB64: opk },
              remoteIdentityPublicB64: senderKey, remoteEkPublicB64: out.ephemeralPublicB64, remoteOpkPublicB64: opk,
            },
          })).sessionHandle;
        }
        const openStart = performance.now();
        const opened = await receiver.native<{ status: string; plaintext: string }>('crypto_open_message', {
          request: { sessionHandle: inbound, ciphertextB64: payload.sealedB64, peerUserId: sender.userId, claimedIdentityPublicB64: i === 0 ? senderKey : null },
        });
        if (opened.status !== 'ok') throw new Error(`floor line ${String(i)}: ${opened.status}`);
        const openedAt = performance.now();
        const ts = Date.parse(frame.message.serverTs);
        const record = JSON.stringify({ v: 1, body, direction: 'in', clientMsgId, envelopeId: frame.message.id, peerUserId: sender.userId, ts,
          serverTs: frame.message.serverTs, status: 'received', kind: 'text' });
        await receiver.native('local_store_put_message', {
          request: { id: clientMsgId, conversationId, serverTs: ts, sendState: 'received', peerUserId: sender.userId, payload: record },
        });
        const storedAt = performance.now();
        await receiver.native('local_store_commit', {});
        const end = performance.now();
        // the first line carries the handshake: left out, as the windows' first line is
        if (i > 0) {
          lines.push({
            totalMs: end - start, sealMs: sealed - start, relayMs: frame.at - sealed, openMs: openedAt - openStart,
            storeMs: storedAt - openedAt, commitMs: end - storedAt,
          });
        }
        await new Promise((resolve) => setTimeout(resolve, gapMs));
      }
    } finally {
      receiverSocket.close();
      senderSocket.close();
    }
    return lines;
  } finally {
    await Promise.all([sender.stop(), receiver.stop()]);
  }
}
