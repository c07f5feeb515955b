import { act, render, screen } from '@testing-library/react';
import { createElement, Profiler } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { useAuth } from '../auth/authContext';
import { AuthProvider } from '../auth/AuthProvider';
import { AuthStore } from '../auth/authStore';
import { MainLayout } from '../app/MainLayout';
import { StatusBanners } from '../app/StatusBanners';
import { SettingsStore, UpdateState } from '../settings';
import { ChatProvider } from './ChatProvider';
import type { ConversationMessage } from './chatTypes';
import { DraftComposer } from './DraftComposer';
import { ChatSession } from './chatSession';
import { useChat, useChatField } from './chatContext';
import { useRealtime } from '../realtime/realtimeContext';
import { RealtimeProvider } from '../realtime/RealtimeProvider';
import { RealtimeHub } from '../realtime/realtimeHub';
import { aliceSession } from '../testing/storedSessions';

function Probe() {
  const auth = useAuth();
  const realtime = useRealtime();
  const chat = useChat();
  return (
    <p>
      {auth.loading ? 'loading' : (auth.session?.username ?? 'signed out')} · {realtime.connection} ·{' '}
      {String(realtime.client !== null)} · {chat.syncStatus}
    </p>
  );
}

function Outside() {
  const realtime = useRealtime();
  const chat = useChat();
  return <p>{`${realtime.connection} ${String(realtime.authenticated)} ${String(chat.messagesFor('x').length)}`}</p>;
}

const SESSION = aliceSession();

// How often the composer's box and the window's top bar are drawn.
const composerDraws = vi.hoisted(() => ({ count: 0 }));
const topBarDraws = vi.hoisted(() => ({ count: 0 }));
vi.mock('../contacts/BuddyList', async (original) => ({
  ...(await original<typeof import('../contacts/BuddyList')>()),
  BuddyList: () => null,
}));
vi.mock('../app/TopBar', () => ({
  TopBar: () => {
    topBarDraws.count += 1;
    return null;
  },
}));
vi.mock('./Composer', async (original) => {
  const real = await original<typeof import('./Composer')>();
  return {
    ...real,
    Composer: (props: Parameters<typeof real.Composer>[0]) => {
      composerDraws.count += 1;
      return createElement(real.Composer, props);
    },
  };
});

describe('providers', () => {
  it('useAuth needs its provider; useRealtime and useChat give inert defaults outside theirs', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('useAuth must be used within AuthProvider');
    error.mockRestore();
    render(<Outside />);
    expect(screen.getByText('closed false 0')).toBeDefined();
  });

  it('the providers hand down the stores they are given', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const store = new AuthStore({
      loadSession: () => Promise.resolve(SESSION),
      uploadKeyBundle: () => Promise.resolve(),
    });
    const clients: unknown[] = [];
    const hub = new RealtimeHub(store, () => {
      const client = { start: vi.fn(), stop: vi.fn(), setLocalStatus: vi.fn(), isAuthenticated: () => false };
      clients.push(client);
      return client as never;
    });
    const chat = new ChatSession(store, hub);
    render(
      <AuthProvider store={store}>
        <RealtimeProvider store={hub}>
          <ChatProvider store={chat}>
            <Probe />
          </ChatProvider>
        </RealtimeProvider>
      </AuthProvider>,
    );
    expect(screen.getByText(/loading · closed · false · idle/)).toBeDefined();
    expect(clients).toHaveLength(0);
    await act(async () => {
      hub.attach();
      await store.restore();
    });
    expect(screen.getByText(/alice · closed · true · idle/)).toBeDefined();
    expect(clients).toHaveLength(1);
    hub.detach();
    vi.restoreAllMocks();
  });

  it('a reader of one chat field draws again only when that field changes, not on every change of the chat', () => {
    const store = new AuthStore({ loadSession: () => Promise.resolve(null), uploadKeyBundle: () => Promise.resolve() });
    const chat = new ChatSession(store, null);
    const draws = { field: 0, whole: 0 };
    function FieldReader() {
      draws.field += 1;
      const groups = useChatField((snapshot) => snapshot.groups);
      return <p>{`groups ${String(groups.length)}`}</p>;
    }
    function WholeReader() {
      draws.whole += 1;
      return <p>{`sync ${String(useChat().lastSyncAt)}`}</p>;
    }
    render(
      <ChatProvider store={chat}>
        <FieldReader />
        <WholeReader />
      </ChatProvider>,
    );
    act(() => {
      chat.update({ lastSyncAt: 5 });
    });
    expect(screen.getByText('sync 5')).toBeDefined();
    expect(draws).toEqual({ field: 1, whole: 2 });
    act(() => {
      chat.update({ groups: [{ id: 'g', type: 'group', title: 'G' } as never] });
    });
    expect(screen.getByText('groups 1')).toBeDefined();
    expect(draws.field).toBe(2);
  });

  it('an arriving line draws the conversation again, not the composer beside it nor the window around it', () => {
    const store = new AuthStore({ loadSession: () => Promise.resolve(null), uploadKeyBundle: () => Promise.resolve() });
    const chat = new ChatSession(store, null);
    let bannerDraws = 0;
    function Conversation() {
      const lines = useChat().messagesFor('c1');
      return (
        <>
          <p>{`lines ${String(lines.length)}`}</p>
          <DraftComposer conversationId="c1" peerUserId="u2" isGroup={false} authenticated placeholder="Message Bob…" />
        </>
      );
    }
    render(
      <AuthProvider store={store}>
        <ChatProvider store={chat}>
          <Profiler id="banners" onRender={() => (bannerDraws += 1)}>
            <StatusBanners uncleanExit={false} onDismissUnclean={() => undefined} />
          </Profiler>
          <MainLayout
            theme="light"
            setTheme={() => undefined}
            status="available"
            setStatus={() => undefined}
            displayName="Alice"
            username="alice"
            onLogout={() => undefined}
            closeToTray={false}
            onCloseToTrayChange={() => undefined}
            settings={new SettingsStore()}
            updates={new UpdateState()}
          />
          <Conversation />
        </ChatProvider>
      </AuthProvider>,
    );
    const before = { banners: bannerDraws, window: topBarDraws.count, composer: composerDraws.count };
    const line: ConversationMessage = {
      id: 'm1',
      clientMsgId: 'm1',
      envelopeId: 'e1',
      conversationId: 'c1',
      direction: 'in',
      body: 'hello',
      ts: 1,
      status: 'received',
      peerUserId: 'u2',
    };
    act(() => {
      chat.history.mergeIntoState([line]);
    });
    expect(screen.getByText('lines 1')).toBeDefined();
    expect({ banners: bannerDraws, window: topBarDraws.count, composer: composerDraws.count }).toEqual(before);
  });
});
