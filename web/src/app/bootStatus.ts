// Whether the previous run of the program ended without a graceful shutdown: asked of the
// native side once per page and kept.
import type { BootStatus } from '../contract/nativeCommands';
import { debugLog } from '../debug/debugLog';
import { errorText } from '../platform/bridge';
import { invokeNative } from '../platform/nativeInvoke';

export type { BootStatus } from '../contract/nativeCommands';

let cached: BootStatus | null = null;

export async function takeBootStatus(): Promise<BootStatus> {
  if (cached !== null) return cached;
  try {
    const answer = (await invokeNative('lifecycle_take_boot_status')) as { uncleanExit?: unknown; detail?: unknown } | null;
    const status: BootStatus = {
      uncleanExit: answer?.uncleanExit === true,
      detail: typeof answer?.detail === 'string' ? answer.detail : '',
    };
    cached ??= status;
    debugLog(
      'lifecycle',
      `take_boot_status unclean=${String(status.uncleanExit)} detail=${status.detail}`,
      status.uncleanExit ? 'warn' : 'info',
    );
  } catch (reason) {
    console.warn('[tessarin] lifecycle boot status failed', reason);
    const detail = `lifecycle_take_boot_status failed: ${errorText(reason)}`;
    cached ??= { uncleanExit: false, detail };
    debugLog('lifecycle', detail, 'error');
  }
  return cached;
}

/** Tests only: forget the cached status. */
export function resetBootStatusForTests(): void {
  cached = null;
}
