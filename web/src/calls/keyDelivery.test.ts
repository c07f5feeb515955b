import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { KeyDeliveries, type KeyDeliverySessions, newCallKeyMessageId } from './keyDelivery';

function sessions(usedPrekey: boolean, confirmed = true) {
  const marks: string[] = [];
  const value: KeyDeliverySessions = {
    isPeerConfirmed: () => confirmed,
    forcePeerRekey: (peer) => {
      marks.push(`rekey ${peer}`);
      return Promise.resolve();
    },
    markPrekeySealed: (peer, device) => marks.push(`sealed ${peer} ${device}`),
    markPrekeyAcked: (peer, device) => marks.push(`acked ${peer} ${String(device)}`),
    dropPeerSession: (peer, device) => {
      marks.push(`drop ${peer} ${String(device)}`);
      return Promise.resolve();
    },
    sealCallKey: (target) =>
      Promise.resolve({
        wireCiphertext: 'x',
        peerUserId: target.peerUserId,
        peerDeviceId: 'd1',
        clientMsgId: target.clientMsgId,
        tsClient: 0,
        plaintextBody: '',
        usedPrekey,
      }),
  };
  return { value, marks };
}

const request = { apiBaseUrl: 'http://s', token: 't', conversationId: 'c', peerUserId: 'bob', callId: 'call', roomKeyB64: 'k' };
const client = { sendMessage: () => 'req-1' };

async function outcome(promise: Promise<void>) {
  return promise.then(
    () => 'resolved',
    (reason: unknown) => (reason instanceof Error ? reason.message : String(reason)),
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('call key delivery', () => {
  it.each<[string, (d: KeyDeliveries) => void, string, string[]]>([
    ['an acknowledgement by request id', (d) => { d.onMessageSent({ reqId: 'req-1', clientMsgId: 'other' }); }, 'resolved', ['acked bob d1']],
    ['an acknowledgement by client message id', (d) => { d.onMessageSent({ reqId: 'x', clientMsgId: 'cm' }); }, 'resolved', ['acked bob d1']],
    ['an error frame for the request', (d) => { d.onError(new Error('rate limited'), 'E', 'req-1'); }, 'rate limited', ['drop bob d1']],
    ['the 15 s timer', () => vi.advanceTimersByTime(15_000), 'call_key delivery timed out (no message.sent)', ['drop bob d1']],
  ])('settles a prekey delivery on %s', async (_name, settle, result, marks) => {
    const deliveries = new KeyDeliveries(() => 'cm');
    const s = sessions(true);
    const pending = outcome(deliveries.deliver(client, s.value, request));
    await vi.advanceTimersByTimeAsync(0);
    deliveries.onError(new Error('no request id'));
    settle(deliveries);
    expect(await pending).toBe(result);
    expect(s.marks).toEqual(['sealed bob d1', ...marks]);
    expect(deliveries.pendingCount).toBe(0);
  });

  it('re-keys an unconfirmed peer first and fails without a socket or an authenticated send', async () => {
    const deliveries = new KeyDeliveries(() => 'cm');
    const s = sessions(true, false);
    expect(await outcome(deliveries.deliver(null, s.value, request))).toBe('WebSocket client missing');
    expect(await outcome(deliveries.deliver({ sendMessage: () => null }, s.value, request))).toBe('Failed to send call_key to bob…');
    expect(s.marks).toEqual(['rekey bob', 'sealed bob d1', 'drop bob d1']);
  });

  it('makes a UUID, or a "ck-" id where the platform has none', () => {
    expect(newCallKeyMessageId()).toMatch(/^[0-9a-f-]{36}$/);
    expect(newCallKeyMessageId({})).toMatch(/^ck-\d+-[0-9a-z]{8}$/);
  });
});
