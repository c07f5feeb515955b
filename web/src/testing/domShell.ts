// The fake shell bridge for component tests: the page's own window (jsdom) keeps its document
// and gets the fake `__TESSARIN__`; `removeDomShell` takes it away again.
import { vi } from 'vitest';

import { type FakeShell, installFakeShell } from './fakeShell';

type ShellWindow = Omit<Window, '__TESSARIN__'> & { __TESSARIN__?: unknown };

export function installDomShell(answers: Record<string, unknown> = {}): FakeShell {
  const page = window as unknown as ShellWindow;
  const shell = installFakeShell(answers);
  const bridge = (window as unknown as ShellWindow).__TESSARIN__;
  vi.unstubAllGlobals();
  page.__TESSARIN__ = bridge;
  return shell;
}

export function removeDomShell(): void {
  delete (window as unknown as ShellWindow).__TESSARIN__;
}
