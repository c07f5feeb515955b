// Whether a sender key from someone the roster does not hold may be installed: the server's list
// and the local group state decide, and a state that is missing lets it be made.
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Conversation } from '../contract/serverContract';
import { groupState } from '../testing/contractAnswers';
import { type CannedAnswer, installFakeShell, rejectWith } from '../testing/fakeShell';
import { nativeText } from '../testing/nativeRejections';
import type { RosterBuilder } from './rosterBuilding';
import { type SenderCheckHost, SenderChecks } from './senderChecks';

const BOB = 'b0000000-0000-4000-8000-000000000001';
const CONV = 'f0000000-0000-4000-8000-000000000001';

function checks(): SenderChecks {
  const host = {
    rosters: () => ({}),
    group: () => ({ id: CONV }) as Conversation,
    serverMemberIds: () => [BOB],
    isMember: () => false,
  } as unknown as SenderCheckHost;
  return new SenderChecks(host, { settle: () => Promise.resolve() } as unknown as RosterBuilder);
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('a sender key from a listed member without a roster', () => {
  it.each<[string, CannedAnswer<'crypto_group_get_state'>, boolean]>([
    ['a local state that accepted the sender', groupState({ conversationId: CONV, acceptedMemberIds: [BOB] }), true],
    ['a local state that did not', groupState({ conversationId: CONV, acceptedMemberIds: [] }), false],
    ['no local state (it will be made with the members)', rejectWith(nativeText({ kind: 'group_not_initialized', detail: CONV })), true],
    ['a local state that does not open', rejectWith(nativeText({ kind: 'group_blob_unloadable', detail: `${CONV}:aead` })), false],
    ['the message form of a code-line kind, which no command answers', rejectWith(`group crypto not initialized: ${CONV}`), false],
  ])('%s: installed %s', async (_case, state, allowed) => {
    installFakeShell({ crypto_group_get_state: state });
    expect(await checks().mayInstallSkdm(CONV, BOB)).toBe(allowed);
  });
});
