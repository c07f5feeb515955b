// The call button of a conversation header, for a direct conversation or a group: present only
// when the server has calls on, enabled when the conversation can be called now.
import { useEffect } from 'react';

import { useCall } from './callContext';
import { isCallOn } from './callState';

export type CallButtonTarget =
  | { kind: 'direct'; conversationId: string | null; peerUserId: string; peerLabel: string | null }
  | {
      kind: 'group';
      conversationId: string | null;
      memberUserIds: string[];
      groupLabel: string;
      memberLabels: Readonly<Record<string, string>> | ReadonlyMap<string, string>;
    };

export interface CallButtonProps {
  target: CallButtonTarget;
  /** Realtime is authenticated. */
  authenticated: boolean;
  className?: string;
}

export function CallButton({ target, authenticated, className }: CallButtonProps) {
  const call = useCall();
  if (call.callsEnabled !== true) return null;
  const group = target.kind === 'group';
  const on = isCallOn(call.phase);
  const callable = group ? target.memberUserIds.length >= 2 : true;
  const enabled = target.conversationId !== null && authenticated && !on && callable;
  const title = enabled
    ? group
      ? 'Start encrypted group voice call'
      : 'Start encrypted voice call'
    : on
      ? 'Call in progress'
      : 'Connect to call';
  const start = () => {
    if (target.conversationId === null) return;
    if (target.kind === 'group') {
      void call.startGroupCall({
        conversationId: target.conversationId,
        memberUserIds: target.memberUserIds,
        groupLabel: target.groupLabel,
        memberLabels: target.memberLabels,
      });
    } else {
      void call.startCall({ conversationId: target.conversationId, peerUserId: target.peerUserId, peerLabel: target.peerLabel });
    }
  };
  return (
    <button type="button" className={className} disabled={!enabled} title={title} onClick={start}>
      {group ? 'Group call' : 'Call'}
    </button>
  );
}

export interface CallBookkeepingInput {
  contactLabels: ReadonlyMap<string, string>;
  groups: readonly { id: string; type: string; title?: string | null | undefined; members?: readonly { userId: string }[] | undefined }[];
}

/**
 * Tells call control the labels of the contacts and which conversations are groups (groups of
 * at least 2 members), so that invites are recognised; and, while a call is on in such a group,
 * annotates the call as a group call.
 */
export function useCallBookkeeping({ contactLabels, groups }: CallBookkeepingInput): void {
  const { registerPeerLabels, rememberGroupConversation, annotateGroupCall, phase, conversationId } = useCall();
  useEffect(() => {
    if (contactLabels.size > 0) registerPeerLabels(contactLabels);
  }, [contactLabels, registerPeerLabels]);
  useEffect(() => {
    const on = isCallOn(phase);
    for (const group of groups) {
      const memberUserIds = (group.members ?? []).map((member) => member.userId);
      if (group.type !== 'group' || memberUserIds.length < 2) continue;
      const args = { conversationId: group.id, memberUserIds, groupLabel: group.title ?? null, memberLabels: contactLabels };
      rememberGroupConversation(args);
      if (on && conversationId === group.id) annotateGroupCall(args);
    }
  }, [groups, contactLabels, phase, conversationId, rememberGroupConversation, annotateGroupCall]);
}
