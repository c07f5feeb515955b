// What the conversation view shows for an open group beside its lines: the header's subtitle
// and "Leave group", the add-member bar and the leave confirmation; and the membership
// confirmation dialog, wherever the user is.
import { useEffect, useState } from 'react';

import { useChatField, useChatOperations } from '../chat';
import type { GroupPanels } from '../chat/groupPanels';
import { useGroups } from './groupsContext';
import { AddMemberBar } from './AddMemberBar';
import { LeaveGroupConfirm } from './LeaveGroupConfirm';
import { MemberConfirmDialog } from './MemberConfirmDialog';

/** "Group chat · <id>… · <n> members · epoch <e> · <p> pending confirm", leaving out what is unknown. */
export function groupSubtitle(conversationId: string, memberCount: number | null, epoch: number | null, pending: number): string {
  const parts = ['Group chat', `${conversationId.slice(0, 8)}…`];
  if (memberCount !== null) parts.push(`${String(memberCount)} members`);
  if (epoch !== null) parts.push(`epoch ${String(epoch)}`);
  if (pending > 0) parts.push(`${String(pending)} pending confirm`);
  return parts.join(' · ');
}

export interface GroupPanelsInput {
  conversationId: string | null;
  title: string;
  authenticated: boolean;
  onLeftGroup?: (() => void) | undefined;
}

export function useGroupPanels({ conversationId, title, authenticated, onLeftGroup }: GroupPanelsInput): GroupPanels | undefined {
  // the main layout holds these panels: it reads only what they show, not every arriving line
  const chatGroups = useChatField((snapshot) => snapshot.groups);
  const { clearSendError } = useChatOperations();
  const groups = useGroups();
  const [confirmLeave, setConfirmLeave] = useState(false);
  const [leaving, setLeaving] = useState(false);
  useEffect(() => {
    setConfirmLeave(false);
  }, [conversationId]);
  if (conversationId === null) return undefined;
  const roster = groups.rosters[conversationId] ?? null;
  const known = chatGroups.find((group) => group.id === conversationId);
  const groupTitle = known?.title ?? title;
  const memberIds = roster?.members.map((member) => member.userId) ?? known?.members?.map((member) => member.userId) ?? [];
  const memberCount = roster?.members.length ?? known?.members?.length ?? null;
  const pending = roster?.pendingConfirmUserIds.length ?? 0;

  const leave = async () => {
    setLeaving(true);
    try {
      const left = await groups.leaveGroupChat(conversationId);
      setConfirmLeave(false);
      if (left) onLeftGroup?.();
    } finally {
      setLeaving(false);
    }
  };

  return {
    title: groupTitle,
    subtitle: groupSubtitle(conversationId, memberCount, roster?.groupEpoch ?? null, pending),
    actions: (
      <button
        type="button"
        title="Leave this group. If you are the last member, the group is deleted."
        disabled={leaving || !authenticated}
        onClick={() => {
          setConfirmLeave(true);
        }}
        className="rounded border border-[var(--tessarin-border)] px-2 py-1 text-xs disabled:opacity-50"
      >
        {leaving ? 'Leaving…' : 'Leave group'}
      </button>
    ),
    bar: (
      <AddMemberBar
        conversationId={conversationId}
        authenticated={authenticated}
        memberIds={memberIds}
        pendingCount={pending}
        addMember={groups.addMemberToGroup}
        clearSendError={() => {
          clearSendError();
        }}
        onReviewPending={() => {
          groups.reopenMembershipConfirm(conversationId);
        }}
      />
    ),
    footer: confirmLeave ? (
      <LeaveGroupConfirm
        title={groupTitle || 'group'}
        leaving={leaving}
        authenticated={authenticated}
        onCancel={() => {
          setConfirmLeave(false);
        }}
        onLeave={() => void leave()}
      />
    ) : null,
  };
}

/** The membership confirmation on screen, with the labels of the contacts. */
export function MembershipConfirmHost({ contactLabels }: { contactLabels: ReadonlyMap<string, string> }) {
  const chatGroups = useChatField((snapshot) => snapshot.groups);
  const groups = useGroups();
  const [busy, setBusy] = useState(false);
  const shown = groups.membershipConfirm;
  const details =
    shown === null
      ? null
      : {
          conversationId: shown.conversationId,
          title: chatGroups.find((group) => group.id === shown.conversationId)?.title ?? shown.title,
          userId: shown.userId,
          memberLabel: contactLabels.get(shown.userId),
          addedBy: shown.addedBy,
          addedByLabel: contactLabels.get(shown.addedBy),
        };
  return (
    <MemberConfirmDialog
      details={details}
      busy={busy}
      onConfirm={(conversationId, userId) => {
        setBusy(true);
        void groups.confirmMembership(conversationId, userId).finally(() => {
          setBusy(false);
        });
      }}
      onDismiss={groups.dismissMembershipConfirm}
    />
  );
}
