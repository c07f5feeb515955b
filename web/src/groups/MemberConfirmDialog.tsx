// The modal that asks the user to accept a member someone added to a group: only accepted
// members receive the own sender key.
import { ModalFrame } from '../theme';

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
      <div className="mt-4 flex justify-end gap-2">
        <button
          type="button"
          disabled={busy}
          onClick={onDismiss}
          className="rounded border border-[var(--tessarin-border)] px-4 py-2 text-sm disabled:opacity-50"
        >
          Not now
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            onConfirm(details.conversationId, details.userId);
          }}
          className="rounded bg-[var(--tessarin-brand)] px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
        >
          {busy ? 'Accepting…' : 'Accept member'}
        </button>
      </div>
    </ModalFrame>
  );
}
