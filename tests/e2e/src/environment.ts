// Cases that need more than the display and the bus (the room server of scripts/netns-run) and do
// not find it: skipped with the reason on a developer's machine, failed in CI (CI=true or CI=1),
// as scripts/missing-environment does for the scripts.

const inCi = ['true', 'TRUE', 'True', '1'].includes(process.env.CI ?? '');

/**
 * Whether the cases that need what `missing` names are skipped: never in CI (there
 * `requireEnvironment` fails them), and outside CI only when something is missing, with the
 * reason printed.
 */
export function skipForMissing(missing: string | null): boolean {
  if (missing === null || inCi) return false;
  console.warn(`skipped, missing test environment: ${missing}`);
  return true;
}

/** Throws the reason when something is missing (in CI, where the cases were not skipped). */
export function requireEnvironment(missing: string | null): void {
  if (missing !== null) throw new Error(`missing test environment (fails under CI): ${missing}`);
}
