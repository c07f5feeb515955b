import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import * as contactsApi from '../api/contactsApi';
import { NewGroupDialog } from '../contacts/NewGroupDialog';
import type { Contact } from '../contract/serverContract';
import { AddMemberBar } from './AddMemberBar';
import { groupSubtitle } from './GroupPanels';
import { LeaveGroupConfirm } from './LeaveGroupConfirm';
import { MemberConfirmDialog } from './MemberConfirmDialog';

const auth = { apiBaseUrl: 'http://server', getAccessToken: () => Promise.resolve('token') };
vi.mock('../auth/authContext', async (original) => ({
  ...(await original<typeof import('../auth/authContext')>()),
  useAuth: () => auth,
}));
vi.mock('../api/contactsApi', () => ({ listContacts: vi.fn() }));
const listContacts = vi.mocked(contactsApi.listContacts);

const CONV = 'f0e1d2c3-0000-4000-8000-000000000001';
const friend = (userId: string, username: string, displayName: string, contactStatus: Contact['contactStatus'] = 'accepted') =>
  ({ userId, username, displayName, contactStatus }) as Contact;

beforeEach(() => {
  listContacts.mockReset();
  listContacts.mockResolvedValue([]);
});

describe('group header subtitle', () => {
  it.each([
    [3, 4, 0, `Group chat · ${CONV.slice(0, 8)}… · 3 members · epoch 4`],
    [3, 4, 2, `Group chat · ${CONV.slice(0, 8)}… · 3 members · epoch 4 · 2 pending confirm`],
    [null, null, 0, `Group chat · ${CONV.slice(0, 8)}…`],
  ])('%s members, epoch %s, %s pending', (members, epoch, pending, text) => {
    expect(groupSubtitle(CONV, members, epoch, pending)).toBe(text);
  });
});

describe('MemberConfirmDialog', () => {
  it('names unknown users by their short id and an untitled group as "this group"; both buttons answer', () => {
    const onConfirm = vi.fn();
    const onDismiss = vi.fn();
    render(
      <MemberConfirmDialog
        details={{ conversationId: CONV, title: '  ', userId: 'abcdef0123456789', addedBy: '9876543210fedcba' }}
        onConfirm={onConfirm}
        onDismiss={onDismiss}
      />,
    );
    const dialog = screen.getByRole('dialog', { name: 'Accept new group member?' });
    expect(dialog.textContent).toContain('98765432… added abcdef01… to this group.');
    expect(dialog.textContent).toContain('Confirmation is local only — the server is not told and cannot force SKDM.');
    fireEvent.click(screen.getByRole('button', { name: 'Accept member' }));
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(onConfirm).toHaveBeenCalledWith(CONV, 'abcdef0123456789');
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it('while busy both buttons are disabled and the accept button reads "Accepting…"', () => {
    render(
      <MemberConfirmDialog
        details={{ conversationId: CONV, title: 'Crew', userId: 'u', memberLabel: 'Dave', addedBy: 'b', addedByLabel: 'Bob' }}
        onConfirm={vi.fn()}
        onDismiss={vi.fn()}
        busy
      />,
    );
    expect(screen.getByRole('dialog').textContent).toContain('Bob added Dave to Crew.');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Accepting…' }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Not now' }).disabled).toBe(true);
  });
});

describe('AddMemberBar', () => {
  async function renderBar(pendingCount = 0) {
    const addMember = vi.fn(() => Promise.resolve(true));
    const onReviewPending = vi.fn();
    render(
      <AddMemberBar
        conversationId={CONV}
        authenticated
        memberIds={['me', 'bob']}
        pendingCount={pendingCount}
        addMember={addMember}
        clearSendError={vi.fn()}
        onReviewPending={onReviewPending}
      />,
    );
    await act(async () => {
      await Promise.resolve();
    });
    return { addMember, onReviewPending };
  }

  it.each([
    ['Carol', { username: 'carol' }],
    ['0190b2a4-7c3e-7d11-8a2b-1c2d3e4f5a6b', { userId: '0190b2a4-7c3e-7d11-8a2b-1c2d3e4f5a6b' }],
    ['5F1C7C4E-2D7A-4B8E-9A51-0C8D3B7E6F12', { userId: '5F1C7C4E-2D7A-4B8E-9A51-0C8D3B7E6F12' }],
  ])('"%s" is added as %o and the input is cleared', async (typed, who) => {
    const { addMember } = await renderBar();
    const input = screen.getByPlaceholderText<HTMLInputElement>('Username (e.g. bob)');
    fireEvent.change(input, { target: { value: typed } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Add' }));
      await Promise.resolve();
    });
    expect(addMember).toHaveBeenCalledWith(CONV, who);
    expect(input.value).toBe('');
  });

  it('offers accepted friends who are not members, by user name, and picking one fills the input', async () => {
    listContacts.mockResolvedValue([
      friend('zed', 'zed', 'Zed'),
      friend('bob', 'bob', 'Bob'),
      friend('ann', 'ann', 'Ann'),
      friend('pen', 'pen', 'Pen', 'pending_outgoing'),
    ]);
    await renderBar();
    const picker = screen.getByRole('combobox', { name: 'Pick a friend to add' });
    expect([...picker.querySelectorAll('option')].map((option) => option.textContent)).toEqual(['Friends…', 'Ann (@ann)', 'Zed (@zed)']);
    fireEvent.change(picker, { target: { value: 'zed' } });
    expect(screen.getByPlaceholderText<HTMLInputElement>('Username (e.g. bob)').value).toBe('zed');
  });

  it('shows the pending count and "Review pending" only with members to confirm', async () => {
    const { onReviewPending } = await renderBar(2);
    expect(screen.getByText('2 need confirm')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Review pending' }));
    expect(onReviewPending).toHaveBeenCalledOnce();
  });
});

describe('LeaveGroupConfirm', () => {
  it('asks about the group by title and leaves only when connected', () => {
    const onLeave = vi.fn();
    const { rerender } = render(
      <LeaveGroupConfirm title="Crew" leaving={false} authenticated={false} onCancel={vi.fn()} onLeave={onLeave} />,
    );
    const dialog = screen.getByRole('alertdialog', { name: 'Leave “Crew”?' });
    expect(dialog.textContent).toContain('If you are the last member, the group will be deleted for everyone.');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Leave group' }).disabled).toBe(true);
    rerender(<LeaveGroupConfirm title="Crew" leaving={false} authenticated onCancel={vi.fn()} onLeave={onLeave} />);
    fireEvent.click(screen.getByRole('button', { name: 'Leave group' }));
    expect(onLeave).toHaveBeenCalledOnce();
    rerender(<LeaveGroupConfirm title="Crew" leaving authenticated onCancel={vi.fn()} onLeave={onLeave} />);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Cancel' }).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Leaving…' })).toBeTruthy();
  });
});

describe('NewGroupDialog', () => {
  it('creates only with a title and a member, with the members in the order they were checked', () => {
    const onCreate = vi.fn();
    render(
      <NewGroupDialog
        open
        contacts={[friend('u1', 'ann', 'Ann'), friend('u2', 'bob', 'Bob'), friend('u3', 'pen', 'Pen', 'pending_incoming')]}
        busy={false}
        error={null}
        onClose={vi.fn()}
        onCreate={onCreate}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'New group' })).toBeTruthy();
    expect(screen.queryByText(/Pen/)).toBeNull();
    const create = screen.getByRole<HTMLButtonElement>('button', { name: 'Create group' });
    fireEvent.change(screen.getByPlaceholderText('Friends'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Bob @bob' }));
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Friends'), { target: { value: ' Trip ' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Ann @ann' }));
    expect(screen.getByText('Members (2 selected)')).toBeTruthy();
    fireEvent.click(create);
    expect(onCreate).toHaveBeenCalledWith('Trip', ['u2', 'u1']);
  });

  it('without friends it says to add some first', () => {
    render(<NewGroupDialog open contacts={[]} busy={false} error="Failed to create group" onClose={vi.fn()} onCreate={vi.fn()} />);
    expect(screen.getByText('Add friends first, then create a group.')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Failed to create group');
  });
});
