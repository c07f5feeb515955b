// Asks the user to decide about a contact whose identity key changed.

import { shortenKey } from './messageFormat';
import { ConfirmButtons, ModalFrame } from '../theme';

export interface IdentityChangeDetails {
  peerUserId: string;
  storedIdentityPublicB64: string;
  newIdentityPublicB64: string;
  peerLabel?: string | undefined;
}

export interface SafetyNumberDialogProps {
  details: IdentityChangeDetails | null;
  onAccept: (peerUserId: string) => void;
  onDismiss: () => void;
  busy?: boolean;
}

export function SafetyNumberDialog({ details, onAccept, onDismiss, busy = false }: SafetyNumberDialogProps) {
  if (details === null) return null;
  const name = details.peerLabel?.trim() || details.peerUserId;
  return (
    <ModalFrame title="Safety number changed" busy={busy}>
      <p className="mt-2 text-sm">
        The identity key for <b>{name}</b> no longer matches what this device first trusted. This can mean a new
        device, reinstall, or an attack. New messages from this peer are <b>blocked</b> until you confirm.
      </p>
      <div className="mt-3 rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-muted)] p-2 font-mono text-xs">
        <div>Previous: {shortenKey(details.storedIdentityPublicB64)}</div>
        <div>New: {shortenKey(details.newIdentityPublicB64)}</div>
      </div>
      <ConfirmButtons
        size="dialogNarrow"
        busy={busy}
        cancelLabel="Keep blocked"
        onCancel={onDismiss}
        confirmLabel="I understand — trust new key"
        busyLabel="Updating…"
        onConfirm={() => {
          onAccept(details.peerUserId);
        }}
      />
    </ModalFrame>
  );
}
