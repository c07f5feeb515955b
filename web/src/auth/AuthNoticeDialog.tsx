// The modal notice after a sign-out or a device succession, and the one-time recovery codes of
// a new account. Mounted once above both the signed-out and the signed-in branch, so that a
// forced sign-out keeps its notice on screen.
import { ModalFrame } from '../theme';

export interface AuthNoticeDialogProps {
  notice: string | null;
  recoveryCodes: readonly string[] | null;
  onClose: () => void;
}

export function noticeTitle(notice: string | null): string {
  if (notice !== null && notice !== '') return /signed out/i.test(notice) ? 'Signed out' : 'Device succession';
  return 'Save your recovery codes';
}

export function AuthNoticeDialog({ notice, recoveryCodes, onClose }: AuthNoticeDialogProps) {
  const hasNotice = notice !== null && notice !== '';
  const codes = recoveryCodes ?? [];
  if (!hasNotice && codes.length === 0) return null;
  return (
    <ModalFrame title={noticeTitle(hasNotice ? notice : null)}>
      {hasNotice && <p className="mt-2 text-sm">{notice}</p>}
      {codes.length > 0 && (
        <>
          <p className="mt-3 text-sm text-[var(--tessarin-fg-muted)]">
            Store these offline. They will not be shown again. Server cannot restore message history.
          </p>
          <div className="mt-2 max-h-48 overflow-auto rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-muted)] p-2 font-mono text-sm">
            {codes.map((code, index) => (
              <div key={index}>{code}</div>
            ))}
          </div>
        </>
      )}
      <div className="mt-4 flex justify-end">
        <button
          type="button"
          onClick={onClose}
          className="rounded bg-[var(--tessarin-brand)] px-4 py-2 text-sm font-medium text-white"
        >
          I understand
        </button>
      </div>
    </ModalFrame>
  );
}
