// Reading native failures: the text of any rejection, and the identity-change code line.

/** An error's message, a text itself, anything else as JSON (or its plain text form). */
export function describeError(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value) as string | undefined;
    if (json !== undefined) return json;
  } catch {
    // fall through to the plain conversion
  }
  return String(value);
}

export type IdentityChangeParse =
  | {
      kind: 'identity_key_changed';
      peerUserId: string;
      storedIdentityPublicB64: string;
      newIdentityPublicB64: string;
    }
  | { kind: 'other'; message: string };

const IDENTITY_CHANGED_PREFIX = 'IDENTITY_KEY_CHANGED|';

/** "IDENTITY_KEY_CHANGED|<peer>|<stored key>|<new key>" into its fields. */
export function parseIdentityChangeError(text: string): IdentityChangeParse {
  const parts = text.split('|');
  if (!text.startsWith(IDENTITY_CHANGED_PREFIX) || parts.length < 4) return { kind: 'other', message: text };
  const [, peerUserId = '', storedIdentityPublicB64 = '', newIdentityPublicB64 = ''] = parts;
  return { kind: 'identity_key_changed', peerUserId, storedIdentityPublicB64, newIdentityPublicB64 };
}
