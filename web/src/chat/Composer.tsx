// The text area and "Send" button under the message list. Enter sends, Shift+Enter breaks the
// line, and nothing is sent while an input method is still composing.
import type { KeyboardEvent, ReactNode, Ref } from 'react';

export interface ComposerProps {
  draft: string;
  onDraftChange: (draft: string) => void;
  placeholder: string;
  /** No conversation open, or a send running. */
  disabled: boolean;
  canSend: boolean;
  onSend: () => void;
  /** Buttons before the text area (emoji, attach). */
  tools?: ReactNode;
  textareaRef?: Ref<HTMLTextAreaElement>;
}

export function isImeComposing(event: KeyboardEvent): boolean {
  // Some input methods report only the old key code 229 for the keys they consume.
  // eslint-disable-next-line @typescript-eslint/no-deprecated -- no replacement carries 229
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

export function Composer({ draft, onDraftChange, placeholder, disabled, canSend, onSend, tools, textareaRef }: ComposerProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || isImeComposing(event)) return;
    event.preventDefault();
    onSend();
  };
  return (
    <form
      className="flex items-end gap-2 border-t border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-3"
      onSubmit={(event) => {
        event.preventDefault();
        onSend();
      }}
    >
      {tools}
      <textarea
        ref={textareaRef}
        aria-label="Message composer"
        rows={2}
        className="tessarin-text-box flex-1 resize-none rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)] px-3 py-2 text-sm"
        placeholder={placeholder}
        disabled={disabled}
        value={draft}
        onChange={(event) => {
          onDraftChange(event.target.value);
        }}
        onKeyDown={onKeyDown}
      />
      <button
        type="submit"
        disabled={!canSend || draft.trim() === ''}
        className="rounded bg-[var(--tessarin-brand)] px-4 py-2 text-sm font-medium text-white tessarin-dims"
      >
        Send
      </button>
    </form>
  );
}
