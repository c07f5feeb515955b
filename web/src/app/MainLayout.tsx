// The signed-in window: top bar; buddy list beside the conversation view; a status footer.
import { useEffect, useState } from 'react';

import { listContacts } from '../api/contactsApi';
import { useAuth } from '../auth';
import { ConversationView } from '../chat/ConversationView';
import { useChatField, useChatOperations } from '../chat';
import { BuddyList, type PeerPresenceMap, peerPresenceColor, presenceOf } from '../contacts/BuddyList';
import type { PresenceStatus } from '../contract/serverContract';
import { useRealtime } from '../realtime';
import { SettingsDialog, type SettingsStore, type UpdateState } from '../settings';
import { PRESENCE_COLORS, PRESENCE_LABELS } from '../theme/presence';
import { nextTheme, type ThemeId } from '../theme/themes';
import type { ConversationSelection } from '../chat/conversationSelection';
import { MembershipConfirmHost, useGroupPanels } from '../groups/GroupPanels';
import { useGroups } from '../groups/groupsContext';
import { TopBar } from './TopBar';

export interface MainLayoutProps {
  theme: ThemeId;
  setTheme: (theme: ThemeId) => void;
  status: PresenceStatus;
  setStatus: (status: PresenceStatus) => void;
  displayName: string;
  username: string;
  onLogout: () => void;
  closeToTray: boolean;
  onCloseToTrayChange: (enabled: boolean) => void;
  settings: SettingsStore;
  updates: UpdateState;
}

export function headerStatusColor(
  selection: ConversationSelection,
  peerPresence: PeerPresenceMap,
  ownStatus: PresenceStatus,
): string {
  if (selection === null) return PRESENCE_COLORS[ownStatus];
  if (selection.kind === 'group') return PRESENCE_COLORS.available;
  return peerPresenceColor(presenceOf(peerPresence, selection.userId));
}

/** User id → display name, else user name; reloaded when the account, server or profiles change. */
function useContactLabels(): ReadonlyMap<string, string> {
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { session, getAccessToken, apiBaseUrl } = useAuth();
  // read apart, so that the whole window does not draw again for every arriving line
  const profileRefreshNonce = useChatField((snapshot) => snapshot.profileRefreshNonce);
  const { noteSenderNames } = useChatOperations();
  const [labels, setLabels] = useState<ReadonlyMap<string, string>>(new Map());
  const userId = session?.userId ?? null;
  useEffect(() => {
    let live = true;
    const stale = () => !live;
    void (async () => {
      try {
        const token = await getAccessToken();
        if (stale() || token === null || userId === null) return;
        const contacts = await listContacts(apiBaseUrl, token);
        if (stale()) return;
        const next = new Map(contacts.map((c) => [c.userId, c.displayName === '' ? c.username : c.displayName]));
        setLabels(next);
        noteSenderNames(next);
      } catch {
        // the buddy list shows the failure; the labels stay as they were
      }
    })();
    return () => {
      live = false;
    };
  }, [userId, getAccessToken, apiBaseUrl, profileRefreshNonce, noteSenderNames]);
  return labels;
}

export function MainLayout({ theme, setTheme, status, setStatus, displayName, username, onLogout, ...desktop }: MainLayoutProps) {
  const { connection, peerPresence, authenticated } = useRealtime();
  const [selection, setSelection] = useState<ConversationSelection>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const contactLabels = useContactLabels();
  const { createGroupChat } = useGroups();
  const groupPanels = useGroupPanels({
    conversationId: selection?.kind === 'group' ? selection.conversationId : null,
    title: selection?.kind === 'group' ? selection.title : '',
    authenticated,
    onLeftGroup: () => {
      setSelection(null);
    },
  });

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <TopBar
        status={status}
        onStatusChange={setStatus}
        theme={theme}
        onToggleTheme={() => {
          setTheme(nextTheme(theme));
        }}
        displayName={displayName}
        onLogout={onLogout}
        onOpenSettings={() => {
          setSettingsOpen(true);
        }}
      />
      <div className="flex min-h-0 flex-1">
        <BuddyList
          ownStatus={status}
          selection={selection}
          peerPresence={peerPresence}
          onSelect={setSelection}
          createGroupChat={createGroupChat}
        />
        <ConversationView
          selection={selection}
          statusColor={headerStatusColor(selection, peerPresence, status)}
          contactLabels={contactLabels}
          onLeftGroup={() => {
            setSelection(null);
          }}
          groupPanels={groupPanels}
        />
        <MembershipConfirmHost contactLabels={contactLabels} />
      </div>
      <footer className="flex justify-between border-t border-[var(--tessarin-border)] px-3 py-1 text-xs text-[var(--tessarin-fg-muted)]">
        <span>{`${username} · ${PRESENCE_LABELS[status]} · ${theme}`}</span>
        <span>{`WS ${connection} · crypto:sender-keys`}</span>
      </footer>
      <SettingsDialog
        open={settingsOpen}
        onClose={() => {
          setSettingsOpen(false);
        }}
        theme={theme}
        onThemeChange={setTheme}
        {...desktop}
      />
    </div>
  );
}
