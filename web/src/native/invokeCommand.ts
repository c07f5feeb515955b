// The one path from a command key of the table to the shell's invoke: each wrapper sends exactly
// its argument object, answers the command's result unchanged and lets the native error text
// through unchanged.
import { invoke } from '../platform/bridge';
import { type CryptoCommandKey, cryptoCommands } from './commands';

export function call<T>(key: CryptoCommandKey, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(cryptoCommands[key], args);
}
