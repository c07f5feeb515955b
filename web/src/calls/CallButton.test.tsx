import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { CallButton, type CallButtonTarget } from './CallButton';
import { CallContext, type CallContextValue, INERT_CALL } from './callContext';

const direct: CallButtonTarget = { kind: 'direct', conversationId: 'conv', peerUserId: 'bob', peerLabel: 'Bob' };
const group = (members: string[]): CallButtonTarget => ({
  kind: 'group',
  conversationId: 'g',
  memberUserIds: members,
  groupLabel: 'Team',
  memberLabels: {},
});

function renderButton(target: CallButtonTarget, patch: Partial<CallContextValue>, authenticated = true) {
  render(
    <CallContext.Provider value={{ ...INERT_CALL, ...patch }}>
      <CallButton target={target} authenticated={authenticated} />
    </CallContext.Provider>,
  );
  return screen.queryByRole('button');
}

describe('CallButton', () => {
  it.each([[null], [false]])('is absent while calls are %s', (callsEnabled) => {
    expect(renderButton(direct, { callsEnabled })).toBeNull();
  });

  it.each<[string, CallButtonTarget, Partial<CallContextValue>, boolean, string, boolean]>([
    ['a direct conversation', direct, {}, true, 'Start encrypted voice call', false],
    ['a group of two', group(['a', 'b']), {}, true, 'Start encrypted group voice call', false],
    ['a group whose roster has one member', group(['a']), {}, true, 'Connect to call', true],
    ['a call on', direct, { phase: 'active' }, true, 'Call in progress', true],
    ['a failed call', direct, { phase: 'error' }, true, 'Start encrypted voice call', false],
    ['no realtime', direct, {}, false, 'Connect to call', true],
  ])('%s', (_name, target, patch, authenticated, title, disabled) => {
    const button = renderButton(target, { callsEnabled: true, ...patch }, authenticated);
    expect(button?.getAttribute('title')).toBe(title);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('starts a group call with the roster and a direct call with the contact', () => {
    const startGroupCall = vi.fn(() => Promise.resolve());
    const startCall = vi.fn(() => Promise.resolve());
    const button = renderButton(group(['a', 'b']), { callsEnabled: true, startGroupCall });
    expect(button?.textContent).toBe('Group call');
    fireEvent.click(button as HTMLElement);
    expect(startGroupCall).toHaveBeenCalledWith({ conversationId: 'g', memberUserIds: ['a', 'b'], groupLabel: 'Team', memberLabels: {} });
    document.body.replaceChildren();
    fireEvent.click(renderButton(direct, { callsEnabled: true, startCall }) as HTMLElement);
    expect(startCall).toHaveBeenCalledWith({ conversationId: 'conv', peerUserId: 'bob', peerLabel: 'Bob' });
  });
});
