import { describe, expect, it } from 'vitest';

import type { ConversationMessage } from './chatTypes';
import { markFailed, markSentByAck, mergeMessages } from './mergeMessages';

const ME = 'me';
const PEER = 'peer';

function line(fields: Partial<ConversationMessage> & { id: string }): ConversationMessage {
  return {
    clientMsgId: fields.id,
    conversationId: 'c',
    direction: 'in',
    body: 'text',
    ts: 1,
    status: 'received',
    peerUserId: PEER,
    ...fields,
  };
}

const pending = line({ id: 'm1', direction: 'out', status: 'pending', peerUserId: PEER, body: 'hello', ts: 5 });

describe('mergeMessages', () => {
  it.each<[string, ConversationMessage[], ConversationMessage[], Partial<ConversationMessage>[]]>([
    [
      'a held envelope id keeps the held line',
      [line({ id: 'e1', envelopeId: 'e1', body: 'first' })],
      [line({ id: 'e1', envelopeId: 'e1', body: 'second' })],
      [{ body: 'first' }],
    ],
    [
      'a blocked line is replaced when the same envelope opens',
      [line({ id: 'e1', envelopeId: 'e1', body: '[message blocked — safety number changed]', status: 'blocked', blocked: true })],
      [line({ id: 'e1', envelopeId: 'e1', body: 'hi' })],
      [{ body: 'hi', status: 'received', blocked: false }],
    ],
    [
      'a good line is never replaced by a blocked copy of its envelope',
      [line({ id: 'e1', envelopeId: 'e1', body: 'hi' })],
      [line({ id: 'e1', envelopeId: 'e1', body: '[undecryptable — x]', status: 'blocked', blocked: true })],
      [{ body: 'hi', status: 'received' }],
    ],
    [
      'a copy of an own pending line that carries an envelope id turns it sent',
      [pending],
      [{ ...pending, envelopeId: 'env-9', status: 'pending' }],
      [{ id: 'm1', status: 'sent', envelopeId: 'env-9', direction: 'out' }],
    ],
    [
      'a peer reusing the client message id of our line does not rewrite it',
      [pending],
      [line({ id: 'e7', envelopeId: 'e7', clientMsgId: 'm1', body: 'spoofed', ts: 6 })],
      [{ id: 'm1', body: 'hello', direction: 'out', status: 'pending' }, { id: 'e7', body: 'spoofed', direction: 'in' }],
    ],
    [
      'another sender reusing a peer line id stays a separate line',
      [line({ id: 'e1', envelopeId: 'e1', clientMsgId: 'x', peerUserId: 'alice', body: 'a' })],
      [line({ id: 'e2', envelopeId: 'e2', clientMsgId: 'x', peerUserId: 'mallory', body: 'b', ts: 2 })],
      [{ body: 'a' }, { body: 'b' }],
    ],
    [
      'a blocked copy by client message id never replaces a good line',
      [line({ id: 'e1', clientMsgId: 'x', body: 'hi' })],
      [line({ id: 'e2', envelopeId: 'e2', clientMsgId: 'x', body: '[undecryptable — y]', status: 'blocked', blocked: true })],
      [{ id: 'e1', body: 'hi', status: 'received' }],
    ],
    [
      'lines are ordered by time, then id',
      [line({ id: 'b', ts: 2 }), line({ id: 'c', ts: 1 })],
      [line({ id: 'a', ts: 2 })],
      [{ id: 'c' }, { id: 'a' }, { id: 'b' }],
    ],
    [
      'a new line lands in its place among ordered lines, after an earlier id of the same time',
      [line({ id: 'a', ts: 1 }), line({ id: 'c', ts: 2 }), line({ id: 'e', ts: 3 })],
      [line({ id: 'd', ts: 2 })],
      [{ id: 'a' }, { id: 'c' }, { id: 'd' }, { id: 'e' }],
    ],
  ])('%s', (_case, existing, incoming, expected) => {
    const merged = mergeMessages(existing, incoming);
    expect(merged).toHaveLength(expected.length);
    expected.forEach((fields, index) => {
      expect(merged[index]).toMatchObject(fields);
    });
  });

  it('lines merged one at a time end as those merged all at once', () => {
    // times with ties and arrivals out of order; every fifth line repeats an envelope already held
    const arriving = Array.from({ length: 60 }, (_, i) =>
      line({ id: `m${String((i * 37) % 60).padStart(2, '0')}`, envelopeId: `e${String(i % 5 === 4 ? i - 1 : i)}`, ts: (i * 7) % 11 }),
    );
    let oneByOne: ConversationMessage[] = [];
    arriving.forEach((one, i) => {
      oneByOne = mergeMessages(oneByOne, [one]);
      expect(oneByOne).toEqual(mergeMessages([], arriving.slice(0, i + 1)));
    });
    expect(oneByOne).toHaveLength(48);
  });

  it('an own line echoed with status sent becomes sent, keeping its own id', () => {
    const merged = mergeMessages([pending], [{ ...pending, id: 'other', status: 'sent' }]);
    expect(merged).toEqual([{ ...pending, status: 'sent', blocked: false }]);
  });
});

describe('settling sent and failed lines', () => {
  it('marks own lines of the client message id sent with the first envelope id and the server time', () => {
    const echo = line({ id: 'e', clientMsgId: 'm1', peerUserId: PEER, direction: 'in' });
    const [own, other] = markSentByAck([pending, echo], {
      clientMsgId: 'm1',
      envelopeIds: ['env-1', 'env-2'],
      serverTs: '2026-12-16T10:00:00.000Z',
    });
    expect(own).toMatchObject({ status: 'sent', envelopeId: 'env-1', ts: Date.parse('2026-12-16T10:00:00.000Z') });
    expect(other).toBe(echo);
    expect(markSentByAck([pending], { clientMsgId: 'm1', envelopeIds: [], serverTs: 'garbage' })[0]).toMatchObject({
      status: 'sent',
      ts: 5,
    });
  });

  it('fails only pending lines', () => {
    const sent = { ...pending, id: 'm2', clientMsgId: 'm1', status: 'sent' as const, peerUserId: ME };
    expect(markFailed([pending, sent], 'm1').map((l) => l.status)).toEqual(['failed', 'sent']);
  });
});
