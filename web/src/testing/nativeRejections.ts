// The texts the native side rejects with, written from the generated error forms: a fake of the
// shell answers a failure exactly as the native command would.
import { nativeErrorForms, type NativeError } from '../contract/nativeErrors';
import { rejectWith, type Rejection } from './fakeShell';

type Named = Exclude<NativeError, { kind: 'other' }>;

/** The command text of a native error: its code line when it has one, else its message. */
export function nativeText(error: Named): string {
  const form = nativeErrorForms.find((candidate) => candidate.kind === error.kind);
  if (form === undefined) throw new Error(`no native error form ${error.kind}`);
  const fields = error as unknown as Record<string, string>;
  if (form.code !== null) return [form.code, ...form.fields.map((name) => fields[name] ?? '')].join('|');
  return form.message.replace(/\{(\w+)\}/g, (_, name: string) => fields[name] ?? '');
}

/** A fake command's answer that rejects as the native command would with `error`. */
export const rejectNative = (error: Named): Rejection => rejectWith(nativeText(error));
