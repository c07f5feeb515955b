// The composer's emoji button with its picker and the attach button with its hidden file
// chooser. The picker closes whenever another conversation is shown.
import { type RefObject, useEffect, useRef, useState } from 'react';

import { SENDABLE_IMAGE_TYPES } from '../../attachments';
import { EmojiPicker } from '../emoji/EmojiPicker';

export const ATTACH_ACCEPT = SENDABLE_IMAGE_TYPES.join(',');

export interface ComposerToolsProps {
  conversationId: string | null;
  /** A conversation is open, realtime is authenticated and no send is running. */
  canSend: boolean;
  sending: boolean;
  draft: string;
  onDraftChange: (draft: string) => void;
  textarea: RefObject<HTMLTextAreaElement | null>;
  onPickImage: (file: File) => Promise<void>;
}

export function ComposerTools({ conversationId, canSend, sending, draft, onDraftChange, textarea, onPickImage }: ComposerToolsProps) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const open = conversationId !== null;

  useEffect(() => {
    setPickerOpen(false);
  }, [conversationId]);

  const insertEmoji = (emoji: string) => {
    if (!open) return;
    const box = textarea.current;
    const start = box?.selectionStart ?? draft.length;
    const end = box?.selectionEnd ?? draft.length;
    onDraftChange(draft.slice(0, start) + emoji + draft.slice(end));
    const caret = start + emoji.length;
    requestAnimationFrame(() => {
      const current = textarea.current;
      if (current === null) return;
      current.focus();
      current.setSelectionRange(caret, caret);
    });
  };

  return (
    <div className="relative flex items-end gap-1">
      <input
        ref={fileInput}
        type="file"
        accept={ATTACH_ACCEPT}
        hidden
        aria-hidden="true"
        tabIndex={-1}
        onChange={(event) => {
          const input = event.currentTarget;
          const file = input.files?.[0];
          if (file === undefined || !canSend) {
            input.value = '';
            return;
          }
          void onPickImage(file).finally(() => {
            input.value = '';
          });
        }}
      />
      <button
        type="button"
        title="Emoji"
        aria-label="Insert emoji"
        aria-pressed={pickerOpen}
        aria-expanded={pickerOpen}
        data-emoji-toggle=""
        disabled={!open || sending}
        onClick={() => {
          setPickerOpen((shown) => !shown);
        }}
        className={`rounded px-2 py-2 text-lg leading-none tessarin-dims ${pickerOpen ? 'bg-[var(--tessarin-bg-muted)]' : ''}`}
      >
        😊
      </button>
      <button
        type="button"
        title="Attach image (JPEG/PNG/WebP/GIF)"
        aria-label="Attach image"
        disabled={!canSend}
        onClick={() => {
          setPickerOpen(false);
          fileInput.current?.click();
        }}
        className="rounded px-2 py-2 text-lg leading-none tessarin-dims"
      >
        +
      </button>
      {pickerOpen && (
        <EmojiPicker
          disabled={!open}
          onPick={insertEmoji}
          onClose={() => {
            setPickerOpen(false);
          }}
        />
      )}
    </div>
  );
}
