// A stand-in for the desktop shell's bridge in tests: commands answer from a table of canned
// answers (a value, a function of the arguments, or a rejection text), and every call is kept.
import { vi } from 'vitest';

import type { NativeCommandName } from '../contract/nativeCommands';
import { forgetLocalIdentityPublicKey } from '../native/localIdentity';
import { forgetStoreOpening } from '../native/storeOpening';
import type { ShellEvent } from '../platform/bridge';

export class Rejection {
  constructor(readonly text: string) {}
}

export const rejectWith = (text: string) => new Rejection(text);

/**
 * Canned answers by command name: a value, a function of the arguments, or a rejection. The names
 * are those of the generated command map (or plugin commands), so a fake cannot answer a command
 * the native side does not have; the answers themselves are left loose, as tests give only the
 * members the code under test reads.
 */
export type FakeAnswers = Partial<Record<NativeCommandName | `plugin:${string}`, unknown>>;

export interface InvokedCommand {
  cmd: string;
  args: unknown;
}

export interface FakeShell {
  calls: InvokedCommand[];
  answers: Map<string, unknown>;
  emit(event: string, payload: unknown): void;
  commandsCalled(): string[];
}

/** Installs a fake `window.__TESSARIN__`; undo with vi.unstubAllGlobals(). */
export function installFakeShell(
  answers: FakeAnswers = {},
): FakeShell {
  // a new shell is a new page: no store opened through it yet, no identity key asked for
  forgetStoreOpening();
  forgetLocalIdentityPublicKey();
  const handlers = new Map<string, ((event: ShellEvent<unknown>) => void)[]>();
  const shell: FakeShell = {
    calls: [],
    answers: new Map(Object.entries(answers)),
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler({ event, payload });
    },
    commandsCalled() {
      return shell.calls.map((call) => call.cmd);
    },
  };
  const bridge = {
    invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
      shell.calls.push({ cmd, args: structuredClone(args) });
      if (!shell.answers.has(cmd)) return Promise.reject(new Error(`Command ${cmd} not found`));
      const canned = shell.answers.get(cmd);
      return Promise.resolve()
        .then(() => (typeof canned === 'function' ? (canned as (a: Record<string, unknown>) => unknown)(args) : canned))
        .then((value) => {
          // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell rejects with plain texts
          if (value instanceof Rejection) throw value.text;
          return value;
        });
    },
    listen(event: string, handler: (event: ShellEvent<unknown>) => void) {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return () => {
        handlers.set(
          event,
          (handlers.get(event) ?? []).filter((h) => h !== handler),
        );
      };
    },
  };
  vi.stubGlobal('window', { __TESSARIN__: bridge });
  return shell;
}
