// Payloads a hostile contact may seal, pairwise and in a group, and lines a damaged store may
// hold: every field of every payload form with a value of the wrong type. Each one becomes a
// line of the declared types (or none), the decision never throws, and the line draws.
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../contract/serverContract';
import { GroupCrypto } from '../e2ee/groupCrypto';
import { PairwiseSessions } from '../e2ee/pairwise';
import { LinkInfoShape, MediaDescriptorSchema } from '../e2ee/payloadFields';
import { encodeSignalPayload } from '../e2ee/signalPayload';
import { bytesToBase64 } from '../lib/base64';
import { type FakeEngine, installFakeEngine, nativeHandle, sealedFor } from '../testing/fakeEngine';
import { type FakeGroups, groupCiphertext, installFakeGroups } from '../testing/fakeGroupEngine';
import { installMemoryStorage } from '../testing/memoryStorage';
import type { ConversationMessage } from './chatTypes';
import { openGroupEnvelope } from './arrivingEnvelopes/groupOpening';
import { processInboundEnvelope } from './arrivingEnvelopes/pairwiseOpening';
import { LINE_NOT_SHOWN } from './LineBoundary';
import { MessageBubble } from './MessageBubble';
import { LONG_TEXT_LIMIT } from './MessageText';
import { fromStoredRecord, storedPayload } from './storedMessages';

// An image line draws its encrypted image, which asks the session for a token: none here.
vi.mock('../auth', () => ({
  useAuth: () => ({ apiBaseUrl: 'http://server.test', getAccessToken: () => Promise.resolve(null) }),
}));

const ME = 'a0000000-0000-4000-8000-000000000001';
const PEER = 'b0000000-0000-4000-8000-000000000001';
const PEER_DEVICE = 'b0000000-0000-4000-8000-000000000002';
const CONV = 'f0000000-0000-4000-8000-000000000001';
const GROUP = 'f0000000-0000-4000-8000-000000000002';
const HANDLE = nativeHandle(PEER, PEER_DEVICE);
const MEBIBYTE = 'x'.repeat(1024 * 1024);

// The values are made in each case (by name), so that no case table holds megabytes.
const WRONG_VALUES: Readonly<Record<string, () => unknown>> = {
  'a number': () => 5,
  'an object': () => ({ href: 'x' }),
  'an array': () => ['x'],
  null: () => null,
  'a 1 MiB string': () => MEBIBYTE,
};
const WRONG: readonly [string, () => unknown][] = Object.entries(WRONG_VALUES);
const wrongValue = (what: string): unknown => WRONG_VALUES[what]?.();

const media = {
  blobId: 'c0000000-0000-4000-8000-000000000001',
  mime: 'image/png',
  size: 33,
  sha256: 'ab'.repeat(32),
  fileKey: bytesToBase64(new Uint8Array(32)),
  fileNonce: bytesToBase64(new Uint8Array(12)),
};

/** A valid payload of each form this client reads, and the paths of its fields. */
const FORMS: Readonly<Record<string, { payload: Record<string, unknown>; fields: string[] }>> = {
  text: { payload: { v: 1, type: 'text', body: 'hello', tsClient: 1_000 }, fields: ['v', 'type', 'body', 'tsClient'] },
  link_preview: {
    payload: { v: 1, type: 'link_preview', body: 'see this', link: { url: 'https://example.com/', title: 'Example', thumbnailBlobId: 't1' } },
    fields: ['type', 'body', 'link', 'link.url', 'link.title', 'link.thumbnailBlobId'],
  },
  media: {
    payload: { v: 1, type: 'image', body: 'a caption', media, tsClient: 2_000 },
    fields: ['type', 'body', 'media', ...Object.keys(media).map((key) => `media.${key}`)],
  },
  call: {
    payload: { v: 1, type: 'call_key', callKey: { callId: 'call-1', roomKey: 'a2V5' }, tsClient: 3_000 },
    fields: ['type', 'callKey', 'callKey.callId', 'callKey.roomKey', 'tsClient'],
  },
};

function withField(payload: Record<string, unknown>, path: string, value: unknown): Record<string, unknown> {
  const copy = structuredClone(payload);
  const [head = '', tail] = path.split('.');
  if (tail === undefined) copy[head] = value;
  else (copy[head] as Record<string, unknown>)[tail] = value;
  return copy;
}

const CASES = Object.entries(FORMS).flatMap(([form, { fields }]) =>
  fields.flatMap((field) => WRONG.map(([what]) => ({ form, field, what }))),
);
const plaintextOf = ({ form, field, what }: { form: string; field: string; what: string }) =>
  JSON.stringify(withField(FORMS[form]?.payload ?? {}, field, wrongValue(what)));

/** A line holds only values of its declared types. */
function expectWellTyped(line: ConversationMessage): void {
  expect(typeof line.body).toBe('string');
  expect(Number.isFinite(line.ts)).toBe(true);
  expect([undefined, 'text', 'image', 'file', 'link_preview']).toContain(line.kind);
  if (line.media !== undefined) expect(MediaDescriptorSchema.safeParse(line.media).success).toBe(true);
  if (line.link !== undefined) expect(LinkInfoShape.safeParse(line.link).success).toBe(true);
}

/** The line draws as a bubble of its own (not the note that replaces a line that failed to draw). */
function expectDraws(line: ConversationMessage): void {
  const { unmount } = render(<MessageBubble message={line} />);
  expect(screen.getByRole('article')).toBeTruthy();
  expect(screen.queryByText(LINE_NOT_SHOWN)).toBeNull();
  unmount();
}

let n = 0;
const envelope = (fields: Partial<Envelope>): Envelope => {
  n += 1;
  return {
    id: `e0000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    conversationId: CONV,
    senderId: PEER,
    senderDeviceId: PEER_DEVICE,
    recipientDeviceId: 'me-dev',
    ciphertext: '',
    contentType: 'signal',
    serverTs: '2026-01-01T00:00:00.000Z',
    clientMsgId: `c${String(n)}`,
    ...fields,
  };
};

let engine: FakeEngine;
let groups: FakeGroups;

beforeEach(() => {
  installMemoryStorage();
  engine = installFakeEngine();
  groups = installFakeGroups(engine);
  engine.sessions.set(HANDLE, { peerUserId: PEER, peerDeviceId: PEER_DEVICE });
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(async () => {
  vi.restoreAllMocks();
  // The fake engine answers at once, so a run of these cases is one long chain of promise jobs;
  // a real task between cases lets the worker answer the runner's messages in time (its calls to
  // the runner time out after a minute of such a chain on a loaded machine).
  await new Promise((resolve) => setTimeout(resolve, 0));
});

// A 1 MiB value is sealed, encoded twice and drawn: slow on a loaded machine.
describe('a payload with a field of the wrong type', { timeout: 90_000 }, () => {
  it.each(CASES)('$form with $field as $what: pairwise, a well-typed line that draws', async (entry) => {
    const plaintext = plaintextOf(entry);
    const sealed = envelope({ ciphertext: encodeSignalPayload({ v: 1, kind: 'message', sealedB64: sealedFor(HANDLE, plaintext) }) });
    const outcome = await processInboundEnvelope(sealed, { sessions: new PairwiseSessions(), localUserId: ME });
    if (outcome.callKey) expect([typeof outcome.callKey.callId, typeof outcome.callKey.roomKey]).toEqual(['string', 'string']);
    if (outcome.message) {
      expectWellTyped(outcome.message);
      expectDraws(outcome.message);
    }
  });

  it.each(CASES)('$form with $field as $what: in a group, a well-typed line that draws', async (entry) => {
    const plaintext = plaintextOf(entry);
    const crypto = new GroupCrypto(new PairwiseSessions());
    await crypto.ensureGroupCrypto({ conversationId: GROUP, localUserId: ME, initialMemberIds: [PEER] });
    groups.states.get(GROUP)?.remote.set(PEER, { epoch: 1, n: 0 });
    const sealed = envelope({
      conversationId: GROUP,
      contentType: 'signal_sender_key',
      groupEpoch: 1,
      ciphertext: groupCiphertext(PEER, 1, 0, plaintext),
    });
    const outcome = await openGroupEnvelope(sealed, { sessions: new PairwiseSessions(), localUserId: ME, groupCrypto: crypto, groups: null });
    expect(outcome.message).not.toBeNull();
    if (outcome.message) {
      expectWellTyped(outcome.message);
      expectDraws(outcome.message);
    }
  });

  it('a link record whose address is not text shows the payload as plain text, and the next line as usual', async () => {
    const context = { sessions: new PairwiseSessions(), localUserId: ME };
    const bad = '{"v":1,"type":"link_preview","link":{"url":5}}';
    const lines = [];
    for (const plaintext of [bad, JSON.stringify({ v: 1, type: 'text', body: 'next', tsClient: 9 })]) {
      const sealed = envelope({ ciphertext: encodeSignalPayload({ v: 1, kind: 'message', sealedB64: sealedFor(HANDLE, plaintext) }) });
      lines.push((await processInboundEnvelope(sealed, context)).message);
    }
    expect(lines.map((line) => [line?.body, line?.link])).toEqual([
      [bad, undefined],
      ['next', undefined],
    ]);
  });
});

describe('the group key payload (the outer form of a distribution) with a field of the wrong type', () => {
  const skdm = { v: 1, kind: 'skdm', conversationId: GROUP, senderIdentityPublicB64: 'aWs=', senderEkPublicB64: 'ZWs=', sealedB64: 'c2Vh' };
  const cases = Object.keys(skdm).flatMap((field) => WRONG.map(([what]) => ({ field, what })));

  it.each(cases)('$field as $what: an outcome, never a throw', async ({ field, what }) => {
    const value = wrongValue(what);
    const ciphertext = bytesToBase64(new TextEncoder().encode(JSON.stringify(withField(skdm, field, value))));
    const outcome = await processInboundEnvelope(envelope({ ciphertext }), { sessions: new PairwiseSessions(), localUserId: ME });
    if (outcome.message) expectWellTyped(outcome.message);
  });
});

describe('a stored line with a field of the wrong type (written by an earlier version, or damaged)', () => {
  const line: ConversationMessage = {
    id: 'm1',
    clientMsgId: 'c1',
    envelopeId: 'e1',
    conversationId: CONV,
    direction: 'in',
    body: 'stored',
    ts: 1_000,
    serverTs: '2026-01-01T00:00:00.000Z',
    status: 'received',
    peerUserId: PEER,
    kind: 'link_preview',
    link: { url: 'https://example.com/', title: 'Example' },
  };
  const stored = JSON.parse(storedPayload({ ...line, media })) as Record<string, unknown>;
  const fields = [...Object.keys(stored).filter((key) => key !== 'v'), 'link.url', 'link.title', 'media.blobId', 'media.size'];
  const cases = fields.flatMap((field) => WRONG.map(([what]) => ({ field, what })));

  it.each(cases)('$field as $what: read as a well-typed line that draws, or skipped', ({ field, what }) => {
    const value = wrongValue(what);
    const read = fromStoredRecord({
      id: 'm1',
      conversationId: CONV,
      serverTs: 1_000,
      sendState: 'received',
      peerUserId: PEER,
      payload: JSON.stringify(withField(stored, field, value)),
    });
    if (field === 'body' && typeof value !== 'string') {
      expect(read).toBeNull();
      return;
    }
    expect(read).not.toBeNull();
    if (read) {
      expectWellTyped(read);
      expectDraws(read);
    }
  });
});

describe('drawing lines', () => {
  it('a line that fails to draw shows a short note in its place; the lines beside it draw', () => {
    const good = (id: string, body: string) => ({ id, direction: 'in' as const, body, ts: 1 });
    // A body that is not text cannot reach a bubble any more; forced here to make the drawing fail.
    const broken = { ...good('m2', ''), body: 5 as unknown as string };
    render(
      <div>
        <MessageBubble message={good('m1', 'before')} />
        <MessageBubble message={broken} />
        <MessageBubble message={good('m3', 'after')} />
      </div>,
    );
    expect(screen.getByText('before')).toBeTruthy();
    expect(screen.getByText(LINE_NOT_SHOWN)).toBeTruthy();
    expect(screen.getByText('after')).toBeTruthy();
  });

  it('a very long text is drawn cut, and "Show more" shows all of it', () => {
    const body = `start ${MEBIBYTE} end`;
    const { container } = render(<MessageBubble message={{ id: 'm1', direction: 'in', body, ts: 1 }} />);
    const shown = () => container.querySelector('[dir=auto]')?.textContent ?? '';
    expect(shown().length).toBeLessThanOrEqual(LONG_TEXT_LIMIT + 1);
    expect(shown().startsWith('start x')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Show more' }));
    expect(shown()).toBe(body);
  });
});
