// The look every modal dialog of the page shares: a fixed overlay over the whole window and a
// centred panel with the role "dialog", labelled by its heading. A dialog that submits is a
// form; the others are a plain panel.
import { type SubmitEventHandler, type ReactNode, useId } from 'react';

const PANEL = 'rounded-panel shadow-panel border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-5';

export interface ModalFrameProps {
  title: ReactNode;
  children: ReactNode;
  /** Width and layout of the panel; a single column at most 28rem wide when absent. */
  layout?: string;
  busy?: boolean;
  /** Makes the panel a form that submits through this handler. */
  onSubmit?: SubmitEventHandler<HTMLFormElement>;
}

export function ModalFrame({ title, children, layout = 'w-full max-w-md', busy, onSubmit }: ModalFrameProps) {
  const titleId = useId();
  const panel = {
    role: 'dialog',
    'aria-modal': true,
    'aria-labelledby': titleId,
    'aria-busy': busy,
    className: `${PANEL} ${layout}`,
  } as const;
  const heading = (
    <h2 id={titleId} className="text-lg font-semibold">
      {title}
    </h2>
  );
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4" style={{ background: 'rgb(15 23 42 / 45%)' }}>
      {onSubmit === undefined ? (
        <div {...panel}>
          {heading}
          {children}
        </div>
      ) : (
        <form {...panel} onSubmit={onSubmit}>
          {heading}
          {children}
        </form>
      )}
    </div>
  );
}
