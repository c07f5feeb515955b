// The one path from the page to a native command. The command's name, its argument object and
// its answer are the types generated from the native command rows (contract/nativeCommands.ts),
// so a renamed key or a changed answer on the native side fails the page's type check. The
// answer comes back unchanged and the native error text is let through unchanged.
import type { CommandAnswerOf, CommandArgsOf, NativeCommandName } from '../contract/nativeCommands';
import { invoke as invokeShell } from './bridge';

// Commands without arguments may be called with none.
type ArgumentsOf<K extends NativeCommandName> =
  Record<string, never> extends CommandArgsOf<K> ? [args?: CommandArgsOf<K>] : [args: CommandArgsOf<K>];

export function invokeNative<K extends NativeCommandName>(command: K, ...args: ArgumentsOf<K>): Promise<CommandAnswerOf<K>> {
  return invokeShell<CommandAnswerOf<K>>(command, args[0] ?? {});
}
