import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type AuthContextValue, AuthStore } from '../auth';
import { CallKeyStore } from '../calls/callKeyStore';
import { SettingsStore, UpdateState } from '../settings';
import type { ShellEvent } from '../platform/bridge';
import { AppShell, TRAY_STATUS_EVENT } from './AppShell';
import { resetBootStatusForTests } from './bootStatus';
import type { MainLayoutProps } from './MainLayout';

const page = () => ({ auth: new AuthStore(), settings: new SettingsStore(), updates: new UpdateState(), callKeys: new CallKeyStore() });

const REVOKED = 'Signed out — this account signed in on another device. Message history is not transferred.';

let auth: AuthContextValue;
const layoutProps: MainLayoutProps[] = [];

vi.mock('../auth/authContext', async (original) => ({
  ...(await original<typeof import('../auth/authContext')>()),
  useAuth: () => auth,
}));
vi.mock('../realtime', () => ({ RealtimeProvider: ({ children }: { children: ReactNode }) => children }));
vi.mock('../chat', async (original) => ({
  ...(await original<typeof import('../chat')>()),
  ChatProvider: ({ children }: { children: ReactNode }) => children,
}));
vi.mock('../calls', () => ({
  CallProvider: ({ children }: { children: ReactNode }) => children,
  CallOverlay: () => null,
}));
vi.mock('../groups/GroupsProvider', () => ({ GroupsProvider: ({ children }: { children: ReactNode }) => children }));
vi.mock('../contacts/ContactsProvider', () => ({ ContactsProvider: ({ children }: { children: ReactNode }) => children }));
const sessionsStarted: string[] = [];
vi.mock('./composition', () => ({
  composeSession: () => ({ realtime: { setLocalStatus: () => undefined } }),
  startSession: () => {
    sessionsStarted.push('start');
    return () => sessionsStarted.push('stop');
  },
}));
vi.mock('./MainLayout', () => ({
  MainLayout: (props: MainLayoutProps) => {
    layoutProps.push(props);
    return <div>main layout</div>;
  },
}));

const listeners = new Map<string, (event: ShellEvent<unknown>) => void>();
let bootStatus: unknown;

function signedIn(fields: Partial<AuthContextValue> = {}): AuthContextValue {
  return {
    session: {
      accessToken: 'a',
      refreshToken: 'r',
      expiresAt: Date.now() + 600_000,
      userId: 'u',
      deviceId: 'd',
      sessionId: 's',
      username: 'alice',
      displayName: 'Alice',
      apiBaseUrl: 'http://127.0.0.1:3000',
    },
    loading: false,
    apiBaseUrl: 'http://127.0.0.1:3000',
    successionNotice: null,
    recoveryCodes: null,
    setApiBaseUrl: (url) => url,
    clearNotices: vi.fn(),
    login: vi.fn(),
    register: vi.fn(),
    logout: vi.fn(),
    forceSessionInvalid: vi.fn(),
    updateDisplayName: vi.fn(),
    getAccessToken: () => Promise.resolve('a'),
    ...fields,
  };
}

const settle = () =>
  act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

let shown: ReturnType<typeof page>;

beforeEach(() => {
  shown = page();
  sessionsStarted.length = 0;
  resetBootStatusForTests();
  layoutProps.length = 0;
  listeners.clear();
  bootStatus = { uncleanExit: false };
  window.__TESSARIN__ = {
    invoke: (cmd: string) =>
      cmd === 'lifecycle_take_boot_status' ? Promise.resolve(bootStatus) : Promise.reject(new Error(`no ${cmd}`)),
    listen: (event: string, handler: (event: ShellEvent<unknown>) => void) => {
      listeners.set(event, handler);
      return () => {
        listeners.delete(event);
      };
    },
  };
});

afterEach(() => {
  delete window.__TESSARIN__;
});

describe('AppShell', () => {
  it('keeps the notice dialog on screen when a forced sign-out replaces the layout', async () => {
    auth = signedIn();
    const { rerender } = render(<AppShell page={shown} />);
    await settle();
    expect(screen.getByText('main layout')).toBeTruthy();
    auth = { ...signedIn(), session: null, successionNotice: REVOKED };
    rerender(<AppShell page={shown} />);
    expect(screen.getByRole('dialog', { name: 'Signed out' }).textContent).toContain(REVOKED);
    expect(screen.getByRole('button', { name: 'Log in' })).toBeTruthy();
    expect(screen.queryByText('main layout')).toBeNull();
    expect(sessionsStarted).toEqual(['start', 'stop']);
  });

  it('shows only the loading text while the session is restored', () => {
    auth = { ...signedIn(), loading: true };
    render(<AppShell page={shown} />);
    expect(screen.getByText('Loading secure session…')).toBeTruthy();
    expect(screen.queryByText('main layout')).toBeNull();
  });

  it('adopts the tray menu status and ignores other values', async () => {
    auth = signedIn();
    render(<AppShell page={shown} />);
    await settle();
    expect(layoutProps.at(-1)?.status).toBe('available');
    act(() => {
      listeners.get(TRAY_STATUS_EVENT)?.({ event: TRAY_STATUS_EVENT, payload: { status: 'busy' } });
    });
    expect(layoutProps.at(-1)?.status).toBe('busy');
    act(() => {
      listeners.get(TRAY_STATUS_EVENT)?.({ event: TRAY_STATUS_EVENT, payload: { status: 'offline' } });
    });
    expect(layoutProps.at(-1)?.status).toBe('busy');
  });

  it('shows the unclean-exit banner signed out and signed in until it is dismissed', async () => {
    bootStatus = { uncleanExit: true, detail: 'previous run killed' };
    auth = { ...signedIn(), session: null };
    const { rerender } = render(<AppShell page={shown} />);
    await settle();
    expect(screen.getByRole('status').textContent).toContain(
      'App did not shut down cleanly' + 'Sign in to assess group crypto.',
    );
    auth = signedIn();
    rerender(<AppShell page={shown} />);
    expect(screen.getByRole('status').textContent).toContain('Groups are marked as needing recovery');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
