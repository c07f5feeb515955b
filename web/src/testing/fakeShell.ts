// A stand-in for the desktop shell's bridge in tests: commands answer from a table of canned
// answers (a value, a function of the arguments, or a rejection text), and every call is kept.
import { vi } from 'vitest';

import type { CommandAnswerOf, CommandArgsOf, NativeCommandName } from '../contract/nativeCommands';
import { forgetLocalIdentityPublicKey } from '../native/localIdentity';
import { forgetStoreOpening } from '../native/storeOpening';
import type { ShellEvent } from '../platform/bridge';

export class Rejection {
  constructor(readonly text: string) {}
}

export const rejectWith = (text: string) => new Rejection(text);

/** An answer the contract does not allow, given on purpose: the page must read it safely. */
export class OffContract {
  constructor(readonly value: unknown) {}
}

export const offContract = (value: unknown) => new OffContract(value);

/** What a fake command gives back: its answer or a rejection, at once or later. */
export type CannedReply<K extends NativeCommandName> =
  | CommandAnswerOf<K>
  | Rejection
  | OffContract
  | Promise<CommandAnswerOf<K> | Rejection | OffContract>;

/** One command's canned answer: a reply, or a function of the command's arguments giving one. */
export type CannedAnswer<K extends NativeCommandName> = CannedReply<K> | ((args: CommandArgsOf<K>) => CannedReply<K>);

/**
 * Canned answers by command name, typed by the generated command map: a fake answers only a
 * command the native side has, reads the arguments that command takes, and answers what the
 * command answers.
 */
export type FakeAnswers = { [K in NativeCommandName]?: CannedAnswer<K> };

export interface InvokedCommand {
  cmd: string;
  args: unknown;
}

export interface FakeShell {
  calls: InvokedCommand[];
  /** From now on the command answers so. */
  answer<K extends NativeCommandName>(cmd: K, canned: CannedAnswer<K>): void;
  answerAll(answers: FakeAnswers): void;
  /** From now on the command answers through `around`, handed the answer it gave so far. */
  wrap<K extends NativeCommandName>(
    cmd: K,
    around: (args: CommandArgsOf<K>, before: (args: CommandArgsOf<K>) => CannedReply<K>) => CannedReply<K>,
  ): void;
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
  const canned = new Map<string, unknown>(Object.entries(answers));
  const shell: FakeShell = {
    calls: [],
    answer(cmd, answer) {
      canned.set(cmd, answer);
    },
    answerAll(more) {
      for (const [cmd, answer] of Object.entries(more)) canned.set(cmd, answer);
    },
    wrap(cmd, around) {
      const before = canned.get(cmd) as CannedAnswer<typeof cmd> | undefined;
      const reply = (args: CommandArgsOf<typeof cmd>) =>
        typeof before === 'function' ? before(args) : (before ?? new Rejection(`Command ${cmd} not found`));
      canned.set(cmd, (args: CommandArgsOf<typeof cmd>) => around(args, reply));
    },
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
      if (!canned.has(cmd)) return Promise.reject(new Error(`Command ${cmd} not found`));
      const answer = canned.get(cmd);
      return Promise.resolve()
        .then(() => (typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer))
        .then((value) => {
          // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell rejects with plain texts
          if (value instanceof Rejection) throw value.text;
          return value instanceof OffContract ? value.value : value;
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
