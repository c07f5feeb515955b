// The row of two buttons that ends a confirmation, right-aligned: a bordered one that backs out
// and a filled one that goes ahead (in the brand colour, or in the busy colour for a step that
// cannot be undone). While the step runs both are disabled and the second one shows its busy
// text. Without `onConfirm` the second button submits the form around it.

const SIZES = {
  /** a modal dialog */
  dialog: { row: 'mt-4', button: 'px-4 py-2 text-sm' },
  /** a modal dialog with narrower buttons */
  dialogNarrow: { row: 'mt-4', button: 'px-3 py-2 text-sm' },
  /** a small panel inside a list */
  inline: { row: 'mt-2', button: 'px-3 py-1 text-xs' },
} as const;

export interface ConfirmButtonsProps {
  size: keyof typeof SIZES;
  /** The step is running: both buttons are disabled. */
  busy: boolean;
  cancelLabel: string;
  onCancel: () => void;
  confirmLabel: string;
  /** The going-ahead button's text while the step runs. */
  busyLabel: string;
  /** The step cannot start yet (besides while it runs). */
  confirmDisabled?: boolean;
  onConfirm?: () => void;
  /** The going-ahead button in the busy colour. */
  destructive?: boolean;
}

export function ConfirmButtons({
  size,
  busy,
  cancelLabel,
  onCancel,
  confirmLabel,
  busyLabel,
  confirmDisabled = false,
  onConfirm,
  destructive = false,
}: ConfirmButtonsProps) {
  const { row, button } = SIZES[size];
  return (
    <div className={`${row} flex justify-end gap-2`}>
      <button
        type="button"
        disabled={busy}
        onClick={onCancel}
        className={`rounded border border-[var(--tessarin-border)] ${button} disabled:opacity-50`}
      >
        {cancelLabel}
      </button>
      <button
        type={onConfirm === undefined ? 'submit' : 'button'}
        disabled={busy || confirmDisabled}
        onClick={onConfirm}
        className={
          destructive
            ? `rounded ${button} text-white disabled:opacity-50`
            : `rounded bg-[var(--tessarin-brand)] ${button} font-medium text-white disabled:opacity-50`
        }
        style={destructive ? { background: 'var(--tessarin-status-busy)' } : undefined}
      >
        {busy ? busyLabel : confirmLabel}
      </button>
    </div>
  );
}
