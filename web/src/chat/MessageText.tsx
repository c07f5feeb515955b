// A message's text, shown as plain text with its line breaks kept; a short run of emoji only is
// drawn large. Bidirectional controls inside the text stay inside it (isolated).
import { isEmojiOnly } from './messageFormat';

export function MessageText({ text }: { text: string }) {
  const large = isEmojiOnly(text);
  return (
    <div
      dir="auto"
      className="whitespace-pre-wrap [overflow-wrap:anywhere]"
      style={{ unicodeBidi: 'isolate', ...(large ? { fontSize: '1.75rem', lineHeight: 1.25 } : {}) }}
    >
      {text}
    </div>
  );
}
