import { describe, expect, it } from 'vitest';

import { arrivalNotice } from './arrivalNotice';

const PEER = '5f1c7c4e-2d7a-4b8e-9a51-0c8d3b7e6f12';
const GROUP = '9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';
const names = new Map([[PEER, 'Alice']]);

describe('the notification of an arriving line', () => {
  it.each([
    ['a direct line from a known contact', 'c-1', names, [], { title: 'Alice', body: 'hi' }],
    ['a direct line from an unknown sender', 'c-1', new Map(), [], { title: '5f1c7c4e…', body: 'hi' }],
    ['a group line', GROUP, names, [{ id: GROUP, title: ' Team ' }], { title: 'Team', body: 'Alice: hi' }],
    ['a group without a title', GROUP, new Map(), [{ id: GROUP, title: null }], { title: '9a0b1c2d…', body: '5f1c7c4e…: hi' }],
  ])('%s', (_case, conversationId, senderNames, groups, notice) => {
    expect(arrivalNotice({ conversationId, peerUserId: PEER, body: 'hi' }, groups, senderNames)).toEqual(notice);
  });
});
