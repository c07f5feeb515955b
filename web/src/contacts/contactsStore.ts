// The contact list of the signed-in account with its requests, outside React: the list as the
// server last answered it, the add field, the one add, accept or decline under way and the new
// group dialog. It loads when it is attached and again whenever the account, the server or a
// profile changes; the buddy list reads it through useSyncExternalStore.
import { acceptContactRequest, listContacts, rejectContactRequest, sendContactRequest } from '../api/contactsApi';
import type { Contact, Conversation } from '../contract/serverContract';
import { SnapshotStore } from '../lib/snapshotStore';

export interface ContactsSnapshot {
  contacts: readonly Contact[];
  /** The last load's or action's failure, shown until the next load succeeds. */
  error: string | null;
  /** What stands in the add-by-username field. */
  draft: string;
  /** An add, accept or decline is under way. */
  busy: boolean;
  newGroupOpen: boolean;
  creating: boolean;
  newGroupError: string | null;
}

/** What the store needs of the account session. */
export interface ContactsAuthPort {
  getSnapshot(): { session: object | null; apiBaseUrl: string };
  subscribe(listener: () => void): () => void;
  getAccessToken(): Promise<string | null>;
}

/** What the store needs of the conversation store: the profile-change counter and the groups list. */
export interface ContactsChatPort {
  getSnapshot(): { profileRefreshNonce: number };
  subscribe(listener: () => void): () => void;
  refreshGroups(): Promise<unknown>;
}

export interface ContactsApi {
  listContacts: typeof listContacts;
  sendContactRequest: typeof sendContactRequest;
  acceptContactRequest: typeof acceptContactRequest;
  rejectContactRequest: typeof rejectContactRequest;
}

const SERVER_API: ContactsApi = { listContacts, sendContactRequest, acceptContactRequest, rejectContactRequest };

export type CreateGroupChat = (title: string, memberUserIds: readonly string[]) => Promise<Conversation | null>;

const INITIAL: ContactsSnapshot = {
  contacts: [],
  error: null,
  draft: '',
  busy: false,
  newGroupOpen: false,
  creating: false,
  newGroupError: null,
};

const failureText = (reason: unknown): string => (reason instanceof Error ? reason.message : String(reason));

export class ContactsStore extends SnapshotStore<ContactsSnapshot> {
  /** Only the newest load may change the list: an older answer arriving late is dropped. */
  private loadRun = 0;
  private attached = false;
  private stopFollowing: (() => void)[] = [];

  constructor(
    private readonly auth: ContactsAuthPort,
    private readonly chat: ContactsChatPort,
    private readonly api: ContactsApi = SERVER_API,
  ) {
    super(INITIAL);
  }

  /** Loads now and follows the account, the server and profile changes; `detach` undoes it. */
  attach(): void {
    if (this.attached) return;
    this.attached = true;
    let { session, apiBaseUrl } = this.auth.getSnapshot();
    let nonce = this.chat.getSnapshot().profileRefreshNonce;
    const followAuth = this.auth.subscribe(() => {
      const next = this.auth.getSnapshot();
      if (next.session === session && next.apiBaseUrl === apiBaseUrl) return;
      ({ session, apiBaseUrl } = next);
      void this.load();
    });
    const followChat = this.chat.subscribe(() => {
      const next = this.chat.getSnapshot().profileRefreshNonce;
      if (next === nonce) return;
      nonce = next;
      void this.load();
    });
    this.stopFollowing = [followAuth, followChat];
    void this.load();
  }

  /** Stops following; answers still under way change nothing any more. */
  detach(): void {
    for (const stop of this.stopFollowing) stop();
    this.stopFollowing = [];
    this.attached = false;
    this.loadRun += 1;
  }

  load = async (): Promise<void> => {
    const run = ++this.loadRun;
    const current = () => this.attached && run === this.loadRun;
    try {
      const token = await this.auth.getAccessToken();
      const { session, apiBaseUrl } = this.auth.getSnapshot();
      if (token === null || session === null) return;
      const contacts = await this.api.listContacts(apiBaseUrl, token);
      if (!current()) return;
      this.patch({ contacts, error: null });
      await this.chat.refreshGroups();
    } catch (reason) {
      if (current()) this.patch({ error: failureText(reason) });
    }
  };

  setDraft = (draft: string): void => {
    this.patch({ draft });
  };

  /** Sends a contact request to the trimmed user name in the add field; the field empties once it is sent. */
  add = async (): Promise<void> => {
    const username = this.snapshot.draft.trim();
    if (this.snapshot.busy || username === '') return;
    await this.withToken(async (apiBaseUrl, token) => {
      await this.api.sendContactRequest(apiBaseUrl, token, username);
      this.patch({ draft: '' });
    }, 'on-success');
  };

  answer = async (requestId: string | undefined, accept: boolean): Promise<void> => {
    if (requestId === undefined) return;
    await this.withToken(
      (apiBaseUrl, token) =>
        accept
          ? this.api.acceptContactRequest(apiBaseUrl, token, requestId)
          : this.api.rejectContactRequest(apiBaseUrl, token, requestId),
      'always',
    );
  };

  openNewGroup = (): void => {
    this.patch({ newGroupOpen: true, newGroupError: null });
  };

  closeNewGroup = (): void => {
    this.patch({ newGroupOpen: false });
  };

  /** Creates a group through `create`; the dialog closes and the list loads again once it is made. */
  createGroup = async (create: CreateGroupChat, title: string, memberUserIds: readonly string[]): Promise<Conversation | null> => {
    this.patch({ creating: true, newGroupError: null });
    try {
      const made = await create(title, memberUserIds);
      if (made === null) {
        this.patch({ creating: false, newGroupError: 'Failed to create group' });
      } else {
        this.patch({ creating: false, newGroupOpen: false });
        void this.load();
      }
      return made;
    } catch (reason) {
      this.patch({ creating: false, newGroupError: failureText(reason) });
      return null;
    }
  };

  // One add, accept or decline at a time. Accept and decline load again whatever the answer;
  // an add loads again only after it succeeded. A failure is shown after that load.
  private async withToken(
    action: (apiBaseUrl: string, token: string) => Promise<unknown>,
    reload: 'always' | 'on-success',
  ): Promise<void> {
    const token = await this.auth.getAccessToken();
    if (token === null) return;
    this.patch({ busy: true });
    let failure: unknown = null;
    let failed = false;
    try {
      await action(this.auth.getSnapshot().apiBaseUrl, token);
    } catch (reason) {
      failure = reason;
      failed = true;
    }
    if (!failed || reload === 'always') await this.load();
    if (!this.attached) return;
    this.patch(failed ? { busy: false, error: failureText(failure) } : { busy: false });
  }
}
