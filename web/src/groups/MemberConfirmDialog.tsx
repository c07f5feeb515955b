// The modal that asks the user to accept a member someone added to a group: only accepted
// members receive the own sender key.
import { ConfirmButtons, ModalFrame } from '../theme';

export interface MemberConfirmDetails {
  conversationId: string;
  title: string | null;
  userId: string;
  memberLabel?: string | undefined;
  addedBy: string;
  addedByLabel?: string | undefined;
}

export interface MemberConfirmDialogProps {
  details: MemberConfirmDetails | null;
  onConfirm: (conversationId: string, userId: string) => void;
  onDismiss: () => void;
  busy?: boolean;
}

const labelOr = (label: string | undefined, id: string) => {
  const trimmed = label?.trim() ?? '';
  return trimmed !== '' ? trimmed : `${id.slice(0, 8)}…`;
};

export function MemberConfirmDialog({ details, onConfirm, onDismiss, busy = false }: MemberConfirmDialogProps) {
  if (details === null) return null;
  const member = labelOr(details.memberLabel, details.userId);
  const adder = labelOr(details.addedByLabel, details.addedBy);
  const title = details.title?.trim() ? details.title.trim() : 'this group';
  return (
    <ModalFrame title="Accept new group member?">
      <p className="mt-2 text-sm">
        <b>{adder}</b> added <b>{member}</b> to {title}. Group messages stay encrypted with sender keys only for members
        you accept. Confirming will reset the group epoch and redistribute your sender key (SKDM) to the accepted set.
      </p>
      <p className="mt-2 text-xs text-[var(--tessarin-fg-muted)]">
        Confirmation is local only — the server is not told and cannot force SKDM.
      </p>
      <ConfirmButtons
        size="dialog"
        busy={busy}
        cancelLabel="Not now"
        onCancel={onDismiss}
        confirmLabel="Accept member"
        busyLabel="Accepting…"
        onConfirm={() => {
          onConfirm(details.conversationId, details.userId);
        }}
      />
    </ModalFrame>
  );
}
