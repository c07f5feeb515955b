// The root below the session: the sign-in screen while signed out; while signed in the stores
// of the signed-in session, built by the composition root and handed down by the providers
// around the banners and the main layout. The theme, the own presence and the unclean-exit
// flags live here across sign-out and sign-in. The notice dialog is mounted once above both
// branches, so that the notice of a forced sign-out survives the switch.
import { type ReactNode, useEffect, useState } from 'react';

import { AuthNoticeDialog } from '../auth/AuthNoticeDialog';
import { SignInScreen } from '../auth/SignInScreen';
import { useAuth } from '../auth';
import { CallOverlay, CallProvider } from '../calls';
import { ChatProvider } from '../chat';
import { ContactsProvider } from '../contacts/ContactsProvider';
import type { PresenceStatus } from '../contract/serverContract';
import { debugLog } from '../debug/debugLog';
import { GroupsProvider } from '../groups/GroupsProvider';
import { listen } from '../platform/bridge';
import { RealtimeProvider } from '../realtime';
import { UpdateBanner, useDesktopSettings } from '../settings';
import { applyTheme, initialTheme, type ThemeId } from '../theme/themes';
import { takeBootStatus } from './bootStatus';
import { composeSession, type PageStores, startSession } from './composition';
import { MainLayout } from './MainLayout';
import { StatusBanners, UncleanExitBanner } from './StatusBanners';
import { isPresenceStatus } from './TopBar';

const uncleanBoot = () => takeBootStatus().then((boot) => boot.uncleanExit);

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

/** The stores of one signed-in session: built when it begins, attached while it is shown. */
function SignedInStores({ page, status, children }: { page: PageStores; status: PresenceStatus; children: ReactNode }) {
  const [stores] = useState(() => composeSession(page, { uncleanBoot }));
  useEffect(() => startSession(page, stores), [page, stores]);
  useEffect(() => {
    stores.realtime.setLocalStatus(status);
  }, [stores, status]);
  return (
    <RealtimeProvider store={stores.realtime}>
      <ChatProvider store={stores.chat}>
        <GroupsProvider store={stores.groups}>
          <CallProvider store={stores.calls}>
            <ContactsProvider store={stores.contacts}>{children}</ContactsProvider>
          </CallProvider>
        </GroupsProvider>
      </ChatProvider>
    </RealtimeProvider>
  );
}

export function AppShell({ page }: { page: PageStores }) {
  const auth = useAuth();
  const [theme, setTheme] = useState<ThemeId>(() => initialTheme('light'));
  const [status, setStatus] = useState<PresenceStatus>('available');
  const [uncleanDismissed, setUncleanDismissed] = useState(false);
  const unclean = useUncleanExit() && !uncleanDismissed;

  useEffect(() => {
    applyTheme(theme);
  }, [theme]);
  useTrayStatus(setStatus);
  const desktop = useDesktopSettings(page.settings, page.updates);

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
      <SignedInStores page={page} status={status}>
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
        <CallOverlay />
      </SignedInStores>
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
