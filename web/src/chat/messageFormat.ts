// Small pure helpers of the conversation view: status labels, times, emoji-only texts and
// shortened keys.
import type { LinkInfo, MediaDescriptor } from './chatTypes';

/** The fields of a chat line that the bubbles read. */
export interface BubbleMessage {
  id: string;
  direction: 'in' | 'out';
  body: string;
  ts: number;
  serverTs?: string | undefined;
  status?: string | undefined;
  blocked?: boolean | undefined;
  peerUserId?: string | undefined;
  kind?: string | undefined;
  media?: MediaDescriptor | undefined;
  link?: LinkInfo | undefined;
}

const STATUS_LABELS: Readonly<Record<string, string>> = {
  pending: 'Sending…',
  sent: 'Sent',
  failed: 'Failed',
  blocked: 'Blocked',
};

export function messageStatusLabel(message: Pick<BubbleMessage, 'status'>): string {
  const status = message.status;
  return status !== undefined && Object.hasOwn(STATUS_LABELS, status) ? (STATUS_LABELS[status] ?? '') : '';
}

function messageDate(ts: number, serverTs: string | undefined): Date {
  return serverTs !== undefined && serverTs !== '' ? new Date(serverTs) : new Date(ts);
}

/** The time element's machine-readable value: the server time, else `ts` as ISO text. */
export function messageTimeAttribute(ts: number, serverTs: string | undefined): string {
  if (serverTs !== undefined && serverTs !== '') return serverTs;
  const date = new Date(ts);
  return Number.isNaN(date.getTime()) ? '' : date.toISOString();
}

// One formatter for every bubble: `Date.prototype.toLocaleString` with options builds a new
// formatter (with the locale's date patterns) on every call, and the script engine frees it only
// when its small wrapper is collected, so each drawn bubble left one behind.
let bubbleTimeFormat: Intl.DateTimeFormat | null = null;

export function formatMessageTime(ts: number, serverTs?: string): string {
  const date = messageDate(ts, serverTs);
  if (Number.isNaN(date.getTime())) return '';
  bubbleTimeFormat ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
  return bubbleTimeFormat.format(date);
}

// "#", "*" and the digits are emoji components only inside a keycap sequence ("1️⃣"); alone they
// are ordinary text, so "1" or "2024" is not emoji-only.
const EMOJI_ONLY =
  /^(?:[#*0-9]\ufe0f?\u20e3|(?![#*0-9])\p{Emoji_Component}|\p{Extended_Pictographic}|\s|\u200d|\ufe0f)+$/u;

/**
 * 1 to 64 UTF-16 code units (after trimming) of emoji, emoji components, joiners, VS16 and
 * whitespace only; "#", "*" and digits count only within keycap sequences.
 */
export function isEmojiOnly(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.length >= 1 && trimmed.length <= 64 && EMOJI_ONLY.test(trimmed);
}

export function shortenKey(key: string): string {
  return key.length <= 16 ? key : `${key.slice(0, 10)}…${key.slice(-6)}`;
}

/** An id cut to its first 8 characters and "…". */
export const shortId = (id: string): string => `${id.slice(0, 8)}…`;
