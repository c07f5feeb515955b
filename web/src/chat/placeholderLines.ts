// The page's own placeholder lines: a blocked line that stands for an envelope that did not open
// ("[undecryptable — …]", and the older wordings "couldn't decrypt" and "no session" a stored
// history may still hold). These are texts the page writes, not native error texts.
import type { ConversationMessage } from './chatTypes';

const PLACEHOLDER_WORDS = ['undecryptable', "couldn't decrypt", 'no session'];

/** A blocked line that only says an envelope did not open (or says nothing): it is not shown. */
export function isUnopenedPlaceholder(line: ConversationMessage): boolean {
  if (line.status !== 'blocked' && line.blocked !== true) return false;
  const body = line.body.toLowerCase();
  return body.trim() === '' || PLACEHOLDER_WORDS.some((word) => body.includes(word));
}
