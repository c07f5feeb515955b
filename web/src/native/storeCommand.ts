// The native call of the store and crypto wrappers: like invokeNative, and a rejection that is a
// store error makes the next store opening cross the bridge again. The rejection passes unchanged.
import type { CommandAnswerOf, CommandArgsOf, NativeCommandName } from '../contract/nativeCommands';
import { invokeNative } from '../platform/nativeInvoke';
import { forgetStoreOpening, isStoreErrorText } from './storeOpening';

type ArgumentsOf<K extends NativeCommandName> =
  Record<string, never> extends CommandArgsOf<K> ? [args?: CommandArgsOf<K>] : [args: CommandArgsOf<K>];

export function invokeStoreCommand<K extends NativeCommandName>(command: K, ...args: ArgumentsOf<K>): Promise<CommandAnswerOf<K>> {
  return invokeNative(command, ...args).catch((reason: unknown) => {
    if (isStoreErrorText(reason)) forgetStoreOpening();
    throw reason;
  });
}
