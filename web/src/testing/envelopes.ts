// Envelopes for the tests of the sync cursor and the catch-up: envelope `n` arrived at second `n`
// of one minute, with an undecodable ciphertext of its own unless the test names another.
import type { Envelope } from '../contract/serverContract';

export const envelopeId = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
export const atSecond = (second: number) => `2026-12-16T10:00:${String(second).padStart(2, '0')}.000Z`;

export function testEnvelope(n: number, fields: Partial<Envelope> = {}): Envelope {
  return {
    id: envelopeId(n),
    conversationId: envelopeId(900),
    senderId: envelopeId(901),
    senderDeviceId: envelopeId(902),
    recipientDeviceId: envelopeId(903),
    ciphertext: `c${String(n)}`,
    contentType: 'signal',
    serverTs: atSecond(n),
    clientMsgId: `c${String(n)}`,
    ...fields,
  };
}
