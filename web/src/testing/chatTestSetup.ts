// The set-up the chat's tests share: an empty local storage, the chat's console lines kept out
// of the test output, and (by default) fake timers; all undone after each test.
import { afterEach, beforeEach, vi } from 'vitest';

import { installMemoryStorage } from './memoryStorage';

export function setUpChatTests({ fakeTimers = true }: { fakeTimers?: boolean } = {}): void {
  beforeEach(() => {
    if (fakeTimers) vi.useFakeTimers();
    installMemoryStorage();
    for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    if (fakeTimers) vi.useRealTimers();
  });
}
