// Envelopes of a peer whose identity key changed, kept while the change waits for the user: the
// one that carried the new key and those that could not open without it. Trusting the key opens
// them again, in the server's order.
import type { Envelope } from '../../contract/serverContract';
import { comparePositions, positionOf } from '../syncCursor';

/** Envelopes kept per peer while an identity change waits for the user. */
export const HELD_FOR_TRUST_LIMIT = 200;

export class HeldForTrust {
  private readonly byPeer = new Map<string, Envelope[]>();

  clear(): void {
    this.byPeer.clear();
  }

  /** Whether envelopes of the peer wait for its new key to be trusted. */
  waitsFor(peerUserId: string): boolean {
    return this.byPeer.has(peerUserId);
  }

  /** Keeps the envelope for a second opening once the peer's new key is trusted. */
  hold(peerUserId: string, envelope: Envelope): void {
    const held = this.byPeer.get(peerUserId) ?? [];
    if (held.some((one) => one.id === envelope.id)) return;
    if (held.length >= HELD_FOR_TRUST_LIMIT) held.shift();
    held.push(envelope);
    this.byPeer.set(peerUserId, held);
  }

  /** The peer's envelopes, in the server's order, no longer kept. */
  take(peerUserId: string): Envelope[] {
    const held = this.byPeer.get(peerUserId) ?? [];
    this.byPeer.delete(peerUserId);
    return [...held].sort((a, b) => comparePositions(positionOf(a), positionOf(b)));
  }
}
