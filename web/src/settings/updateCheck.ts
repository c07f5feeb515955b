// The update check and installation over the shell's self-updater plugin:
//   check {}                 -> null (nothing newer) or {rid, version, body, ...}
//   download_and_install {rid} -> {restartRequired: true} once the verified program is in place
// Outside the shell nothing is checked or installed.
import { debugLog } from '../debug/debugLog';
import { errorText, isDesktop } from '../platform/bridge';
import { invokeNative } from '../platform/nativeInvoke';
import { readStored, writeStored } from '../storage/pageStorage';

export const DISMISSED_VERSION_KEY = 'tessarin.update.dismissedVersion';
export const NO_SHELL_TEXT = 'the desktop shell is not available';

export interface UpdateOffer {
  version: string;
  notes: string | null;
}

export type UpdateCheckResult =
  | { status: 'available'; version: string; notes: string | null }
  | { status: 'up-to-date' }
  | { status: 'error'; message: string };

export type InstallOutcome =
  | { status: 'installed'; version: string; restartRequired: boolean }
  | { status: 'no-update' }
  | { status: 'failed'; message: string };

interface PluginUpdate {
  rid: number;
  version: string;
  notes: string | null;
}

/** The plugin's check answer: null for no update, else the rid, version and release notes. */
async function pluginCheck(): Promise<PluginUpdate | null> {
  const answer: unknown = await invokeNative('plugin:updater|check');
  if (answer === null || answer === undefined) return null;
  const record = (typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const { rid, version, body } = record;
  if (typeof rid !== 'number' || typeof version !== 'string' || version === '') {
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- failures are texts like the shell's
    throw 'the updater answered without a usable update';
  }
  return { rid, version, notes: typeof body === 'string' ? body : null };
}

export async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (!isDesktop()) return { status: 'error', message: NO_SHELL_TEXT };
  try {
    const update = await pluginCheck();
    return update ? { status: 'available', version: update.version, notes: update.notes } : { status: 'up-to-date' };
  } catch (reason) {
    return { status: 'error', message: errorText(reason) };
  }
}

export function readDismissedVersion(): string | null {
  const stored = readStored(DISMISSED_VERSION_KEY);
  return stored === '' ? null : stored;
}

/** "Later": the soft check stays silent for this version; another version is offered again. */
export function dismissVersion(version: string): void {
  writeStored(DISMISSED_VERSION_KEY, version);
}

/**
 * The quiet check at start: the update unless it is the dismissed version, or one of `skip`
 * (versions already installed in this run). Every outcome leaves a debug entry.
 */
export async function softUpdateCheck(skip: readonly string[] = []): Promise<UpdateOffer | null> {
  if (!isDesktop()) return null;
  const result = await checkForUpdate();
  switch (result.status) {
    case 'error':
      debugLog('updates', `soft check failed: ${result.message}`, 'warn');
      return null;
    case 'up-to-date':
      debugLog('updates', 'soft check: up to date');
      return null;
    case 'available':
      if (skip.includes(result.version)) {
        debugLog('updates', `soft check: ${result.version} available but installed, waiting for a restart`);
        return null;
      }
      if (result.version === readDismissedVersion()) {
        debugLog('updates', `soft check: ${result.version} available but dismissed`);
        return null;
      }
      debugLog('updates', `soft check: ${result.version} available`);
      return { version: result.version, notes: result.notes };
  }
}

/** Checks again and, when there is an update, has the plugin download, verify and install it. */
export async function installUpdate(): Promise<InstallOutcome> {
  if (!isDesktop()) return { status: 'failed', message: NO_SHELL_TEXT };
  try {
    const update = await pluginCheck();
    if (!update) return { status: 'no-update' };
    // no progress channel is passed: the page shows no download progress
    const answer: unknown = await invokeNative('plugin:updater|download_and_install', { rid: update.rid });
    const restartRequired =
      typeof answer === 'object' && answer !== null && (answer as Record<string, unknown>).restartRequired === true;
    return { status: 'installed', version: update.version, restartRequired };
  } catch (reason) {
    return { status: 'failed', message: errorText(reason) };
  }
}

/** Quits through the graceful shutdown, so the next start runs the installed version. */
export async function quitToFinishUpdate(): Promise<{ ok: true } | { ok: false; message: string }> {
  if (!isDesktop()) return { ok: false, message: NO_SHELL_TEXT };
  try {
    await invokeNative('lifecycle_graceful_shutdown');
    return { ok: true };
  } catch (reason) {
    return { ok: false, message: errorText(reason) };
  }
}
