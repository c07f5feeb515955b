// Where the page's stores are built, outside React, each from the stores it stands on: the
// page's own (the account session, the settings, the update state, the call room-key store) once
// per page, and the
// signed-in session's (the realtime connection, the conversations, group membership, calls,
// contacts) once per sign-in. React only hands them down (AppShell's providers) and reads them
// through useSyncExternalStore; which store is built from which is decided here alone.
import { AuthStore } from '../auth/authStore';
import { type CallKeyStore, pageCallKeyStore } from '../calls/callKeyStore';
import { makeCallController } from '../calls/makeCallController';
import type { CallController } from '../calls/callController';
import { ChatSession } from '../chat/chatSession';
import { ContactsStore } from '../contacts/contactsStore';
import { GroupMembership } from '../groups/groupMembership';
import { onFocusChanged } from '../platform/bridge';
import { type ClientFactory, RealtimeHub } from '../realtime/realtimeHub';
import { syncCloseToTray } from '../settings/closeToTraySync';
import type { DesktopActions } from '../settings/desktopActions';
import { SettingsStore } from '../settings/localSettings';
import { pageDesktopActions } from '../settings/pageDesktop';
import { UpdateState } from '../settings/updateState';
import { wireCalls } from './callWiring';

export interface PageStores {
  auth: AuthStore;
  settings: SettingsStore;
  updates: UpdateState;
  /** The page's one room-key store, published under its global property. */
  callKeys: CallKeyStore;
}

export function composePage(): PageStores {
  return {
    auth: new AuthStore(),
    settings: new SettingsStore(),
    updates: new UpdateState(),
    callKeys: pageCallKeyStore(),
  };
}

/**
 * Starts the page's stores: close-to-tray sent to the shell now and after every change, the
 * notifications withdrawn when the window gains focus, the quiet update check, and the stored
 * session restored. Answers the function that stops what keeps running.
 */
export function startPage(page: PageStores, actions: DesktopActions = pageDesktopActions()): () => void {
  const stopCloseToTray = syncCloseToTray(page.settings, actions);
  const stopFocus = onFocusChanged((focused) => {
    if (focused) void actions.cancelNotifications();
  });
  void page.updates.softCheck();
  void page.auth.restore();
  return () => {
    stopCloseToTray();
    stopFocus();
  };
}

export interface SessionStores {
  realtime: RealtimeHub;
  chat: ChatSession;
  groups: GroupMembership;
  calls: CallController;
  contacts: ContactsStore;
}

export interface SessionOptions {
  /** Whether the previous run ended without a graceful shutdown (asked once per page). */
  uncleanBoot: () => Promise<boolean>;
  /** Makes the realtime client (tests give their own); by default the page's WebSocket client. */
  createRealtimeClient?: ClientFactory;
}

export function composeSession(page: PageStores, options: SessionOptions): SessionStores {
  const realtime = options.createRealtimeClient ? new RealtimeHub(page.auth, options.createRealtimeClient) : new RealtimeHub(page.auth);
  const chat = new ChatSession(page.auth, realtime, { callKeys: page.callKeys });
  const groups = new GroupMembership(chat, { uncleanBoot: options.uncleanBoot });
  const calls = makeCallController(page.callKeys);
  const contacts = new ContactsStore(page.auth, chat);
  return { realtime, chat, groups, calls, contacts };
}

/**
 * Attaches the signed-in session's stores; answers the function that detaches them. The
 * features attach first and the connection last, so that its first client finds every handler
 * in place, calls before groups before conversations (the order in which a realtime frame
 * reaches them); they stop from the connection down.
 */
export function startSession(page: PageStores, stores: SessionStores): () => void {
  const { realtime, chat, groups, calls, contacts } = stores;
  contacts.attach();
  const stopCallWiring = wireCalls(calls, page.auth, realtime, chat);
  calls.attach();
  groups.attach();
  chat.attach();
  realtime.attach();
  return () => {
    realtime.detach();
    chat.detach();
    groups.detach();
    stopCallWiring();
    calls.detach();
    contacts.detach();
  };
}
