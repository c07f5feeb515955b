// Closed lists of text values (statuses, themes, filters) and the check that a value is one of them.

/** A guard that holds for exactly the texts of `choices`. */
export function isOneOf<T extends string>(choices: readonly T[]): (value: unknown) => value is T {
  return (value: unknown): value is T => typeof value === 'string' && (choices as readonly string[]).includes(value);
}
