// Merging chat lines from every source (sends, live and synced envelopes, stored history) into
// one ordered list per conversation, and settling sent and failed lines.
import type { ConversationMessage } from './chatTypes';

const isBlocked = (line: ConversationMessage) => line.status === 'blocked' || line.blocked === true;

/** A client message id is chosen by its sender: it joins only lines of one direction and sender. */
const sameAuthor = (a: ConversationMessage, b: ConversationMessage) =>
  a.direction === b.direction && a.peerUserId === b.peerUserId;

function mergeStatus(held: ConversationMessage, incoming: ConversationMessage): ConversationMessage['status'] {
  if (held.direction === 'out' && incoming.status === 'sent') return 'sent';
  if (incoming.status === 'blocked') return 'blocked';
  if (held.status === 'pending' && incoming.envelopeId !== undefined) return 'sent';
  return incoming.status;
}

export function compareLines(a: ConversationMessage, b: ConversationMessage): number {
  return a.ts - b.ts || a.id.localeCompare(b.id);
}

/**
 * A line that matches none held, put in its place in a list already in order (after the lines
 * that compare equal, as the sort would): a catch-up adds its lines one at a time to a list
 * that may hold thousands. Null when it matches a held line or the list is out of order.
 */
function insertNew(existing: readonly ConversationMessage[], c: ConversationMessage): ConversationMessage[] | null {
  let previous: ConversationMessage | undefined;
  for (const held of existing) {
    if (c.envelopeId !== undefined && held.envelopeId === c.envelopeId) return null;
    if (held.clientMsgId === c.clientMsgId && sameAuthor(held, c)) return null;
    if (previous !== undefined && compareLines(previous, held) > 0) return null;
    previous = held;
  }
  let low = 0;
  let high = existing.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    const held = existing[middle];
    if (held !== undefined && compareLines(held, c) <= 0) low = middle + 1;
    else high = middle;
  }
  const lines = existing.slice();
  lines.splice(low, 0, c);
  return lines;
}

export function mergeMessages(
  existing: readonly ConversationMessage[],
  incoming: readonly ConversationMessage[],
): ConversationMessage[] {
  const [only] = incoming;
  if (incoming.length === 1 && only !== undefined) {
    const inserted = insertNew(existing, only);
    if (inserted !== null) return inserted;
  }
  const lines = [...existing];
  const byEnvelope = new Map<string, number>();
  const byClientId = new Map<string, number[]>();
  const index = (line: ConversationMessage, at: number) => {
    if (line.envelopeId !== undefined) byEnvelope.set(line.envelopeId, at);
    byClientId.set(line.clientMsgId, [...(byClientId.get(line.clientMsgId) ?? []), at]);
  };
  lines.forEach(index);
  for (const c of incoming) {
    const atEnvelope = c.envelopeId !== undefined ? byEnvelope.get(c.envelopeId) : undefined;
    if (atEnvelope !== undefined) {
      const held = lines[atEnvelope];
      if (held && isBlocked(held) && !isBlocked(c)) {
        lines[atEnvelope] = { ...held, ...c, body: c.body || held.body, id: c.id || held.id, blocked: false, status: c.status };
      }
      continue;
    }
    const atClient = (byClientId.get(c.clientMsgId) ?? []).find((at) => {
      const held = lines[at];
      return held !== undefined && sameAuthor(held, c);
    });
    const f = atClient !== undefined ? lines[atClient] : undefined;
    if (atClient !== undefined && f !== undefined) {
      // a blocked copy never replaces a good line
      if (isBlocked(c) && !isBlocked(f)) continue;
      const merged: ConversationMessage = {
        ...f,
        ...c,
        body: c.body || f.body,
        id: f.direction === 'out' ? f.id : c.id,
        direction: f.direction === 'out' ? f.direction : c.direction,
        status: mergeStatus(f, c),
      };
      if (merged.status !== 'blocked') merged.blocked = false;
      lines[atClient] = merged;
      if (c.envelopeId !== undefined) byEnvelope.set(c.envelopeId, atClient);
      continue;
    }
    lines.push(c);
    index(c, lines.length - 1);
  }
  return lines.sort(compareLines);
}

export function markSentByAck(
  lines: readonly ConversationMessage[],
  ack: { clientMsgId: string; envelopeIds: readonly string[]; serverTs: string },
): ConversationMessage[] {
  const parsed = Date.parse(ack.serverTs);
  return lines.map((line) => {
    if (line.clientMsgId !== ack.clientMsgId || line.direction !== 'out') return line;
    const next: ConversationMessage = {
      ...line,
      status: 'sent',
      serverTs: ack.serverTs,
      ts: Number.isNaN(parsed) ? line.ts : parsed,
    };
    const envelopeId = ack.envelopeIds[0] ?? line.envelopeId;
    if (envelopeId !== undefined) next.envelopeId = envelopeId;
    return next;
  });
}

export function markFailed(lines: readonly ConversationMessage[], clientMsgId: string): ConversationMessage[] {
  return lines.map((line) =>
    line.clientMsgId === clientMsgId && line.status === 'pending' ? { ...line, status: 'failed' } : line,
  );
}
