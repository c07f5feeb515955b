// Reading native failures: the text of any rejection, read once into the kind of native error it
// names (the forms are generated from the native declarations, contract/nativeErrors.ts).

import { nativeErrorForms, type NativeError, type NativeErrorForm } from '../contract/nativeErrors';

export type { NativeError } from '../contract/nativeErrors';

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

const escapeForPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The message of a form as an anchored pattern whose groups are its fields, in message order. */
function messagePattern(form: NativeErrorForm): { pattern: RegExp; order: string[] } {
  const order: string[] = [];
  let source = '';
  let rest = form.message;
  for (let open = rest.indexOf('{'); open >= 0; open = rest.indexOf('{')) {
    const close = rest.indexOf('}', open);
    if (close < 0) break;
    source += escapeForPattern(rest.slice(0, open)) + '([\\s\\S]*)';
    order.push(rest.slice(open + 1, close));
    rest = rest.slice(close + 1);
  }
  return { pattern: new RegExp(`^${source}${escapeForPattern(rest)}$`), order };
}

const MESSAGE_PATTERNS = new Map<string, { pattern: RegExp; order: string[] }>(
  nativeErrorForms.map((form) => [form.kind, messagePattern(form)]),
);

/** "CODE|a|b": the fields after the code, in order; anything after the last is not read. */
function codeLineFields(form: NativeErrorForm, text: string): Record<string, string> | null {
  if (form.code === null) return null;
  if (form.fields.length === 0) return text === form.code ? {} : null;
  if (!text.startsWith(`${form.code}|`)) return null;
  const parts = text.slice(form.code.length + 1).split('|');
  if (parts.length < form.fields.length) return null;
  const fields: Record<string, string> = {};
  form.fields.forEach((name, index) => {
    fields[name] = parts[index] ?? '';
  });
  return fields;
}

function messageFields(form: NativeErrorForm, text: string): Record<string, string> | null {
  const matcher = MESSAGE_PATTERNS.get(form.kind);
  const found = matcher?.pattern.exec(text);
  if (matcher === undefined || found === null || found === undefined) return null;
  const fields: Record<string, string> = {};
  matcher.order.forEach((name, index) => {
    fields[name] = found[index + 1] ?? '';
  });
  return fields;
}

/**
 * A failure the page words itself around a native one: its message is the page's text, and read
 * it is still the native error it carries.
 */
export class NativeFailure extends Error {
  constructor(
    message: string,
    readonly native: NativeError,
  ) {
    super(message);
  }
}

/**
 * A rejection read into the native error it names: a kind with a code line by that line, every
 * other kind by its whole message (a `NativeFailure` by the error it carries). Any other text is
 * `other`.
 */
export function readNativeError(reason: unknown): NativeError {
  if (reason instanceof NativeFailure) return reason.native;
  const text = describeError(reason);
  for (const form of nativeErrorForms) {
    const fields = form.code === null ? messageFields(form, text) : codeLineFields(form, text);
    if (fields !== null) return { ...fields, kind: form.kind } as NativeError;
  }
  return { kind: 'other', text };
}

export type IdentityChangeParse =
  | {
      kind: 'identity_key_changed';
      peerUserId: string;
      storedIdentityPublicB64: string;
      newIdentityPublicB64: string;
    }
  | { kind: 'other'; message: string };

/** "IDENTITY_KEY_CHANGED|<peer>|<stored key>|<new key>" into its fields. */
export function parseIdentityChangeError(text: string): IdentityChangeParse {
  const error = readNativeError(text);
  if (error.kind !== 'identity_key_changed') return { kind: 'other', message: text };
  const { peerUserId, storedIdentityPublicB64, newIdentityPublicB64 } = error;
  return { kind: 'identity_key_changed', peerUserId, storedIdentityPublicB64, newIdentityPublicB64 };
}
