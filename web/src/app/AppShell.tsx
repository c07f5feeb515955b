// The root below the session: the sign-in screen while signed out; while signed in the realtime
// and chat providers around the banners and the main layout. The theme, the own presence and
// the unclean-exit flags live here across sign-out and sign-in. The notice dialog is mounted
// once above both branches, so that the notice of a forced sign-out survives the switch.
import { useEffect, useState } from 'react';

import { AuthNoticeDialog } from '../auth/AuthNoticeDialog';
import { SignInScreen } from '../auth/SignInScreen';
import { useAuth } from '../auth';
import { ChatProvider } from '../chat';
import type { PresenceStatus } from '../contract/serverContract';
import { debugLog } from '../debug/debugLog';
import { listen } from '../platform/bridge';
import { RealtimeProvider } from '../realtime';
import { UpdateBanner, useDesktopSettings } from '../settings';
import { applyTheme, initialTheme, type ThemeId } from '../theme/themes';
import { takeBootStatus } from './bootStatus';
import { MainLayout } from './MainLayout';
import { StatusBanners, UncleanExitBanner } from './StatusBanners';
import { isPresenceStatus } from './TopBar';

export const TRAY_STATUS_EVENT = 'tessarin-tray-status';

function useUncleanExit(): boolean {
  const [unclean, setUnclean] = useState(false);
  useEffect(() => {
    let current = true;
    void takeBootStatus().then((boot) => {
      if (!current) return;
      debugLog('lifecycle', `boot unclean=${String(boot.uncleanExit)} — ${boot.detail}`, boot.uncleanExit ? 'warn' : 'info');
      if (boot.uncleanExit) setUnclean(true);
    });
    return () => {
      current = false;
    };
  }, []);
  return unclean;
}

function useTrayStatus(setStatus: (status: PresenceStatus) => void): void {
  useEffect(
    () =>
      listen<{ status?: unknown } | null>(TRAY_STATUS_EVENT, (event) => {
        const status = event.payload?.status;
        if (isPresenceStatus(status)) setStatus(status);
      }),
    [setStatus],
  );
}

export function AppShell() {
  const auth = useAuth();
  const [theme, setTheme] = useState<ThemeId>(() => initialTheme('light'));
  const [status, setStatus] = useState<PresenceStatus>('available');
  const [uncleanDismissed, setUncleanDismissed] = useState(false);
  const unclean = useUncleanExit() && !uncleanDismissed;

  useEffect(() => {
    applyTheme(theme);
  }, [theme]);
  useTrayStatus(setStatus);
  const desktop = useDesktopSettings();

  const dismissUnclean = () => {
    setUncleanDismissed(true);
  };
  const { session } = auth;
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { setApiBaseUrl, login, register, clearNotices } = auth;

  let body;
  if (auth.loading) {
    body = (
      <div className="flex min-h-screen items-center justify-center text-sm text-[var(--tessarin-fg-muted)]">
        Loading secure session…
      </div>
    );
  } else if (session !== null) {
    body = (
      <RealtimeProvider localStatus={status}>
        <ChatProvider>
          <div className="flex h-screen flex-col">
            <UpdateBanner updates={desktop.updates} />
            <StatusBanners uncleanExit={unclean} onDismissUnclean={dismissUnclean} />
            <MainLayout
              theme={theme}
              setTheme={setTheme}
              status={status}
              setStatus={setStatus}
              displayName={session.displayName}
              username={session.username}
              onLogout={() => void auth.logout()}
              closeToTray={desktop.closeToTray}
              onCloseToTrayChange={desktop.setCloseToTray}
              settings={desktop.settings}
              updates={desktop.updates}
            />
          </div>
        </ChatProvider>
      </RealtimeProvider>
    );
  } else {
    body = (
      <>
        <UpdateBanner updates={desktop.updates} />
        {unclean && <UncleanExitBanner signedIn={false} onDismiss={dismissUnclean} />}
        <SignInScreen apiBaseUrl={auth.apiBaseUrl} setApiBaseUrl={setApiBaseUrl} login={login} register={register} />
      </>
    );
  }

  return (
    <>
      {body}
      <AuthNoticeDialog notice={auth.successionNotice} recoveryCodes={auth.recoveryCodes} onClose={clearNotices} />
    </>
  );
}
