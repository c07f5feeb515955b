// Refreshing the native participant list on the session's events: speaking and mute events come
// many times a second in a large call, so one refresh runs at a time, and the events that arrive
// meanwhile are answered by one more refresh after it.
import type { CallMediaSession } from './mediaBackend';

export class ParticipantRefresh {
  private running: { session: CallMediaSession; again: boolean } | null = null;

  /** Refreshes while `current` holds; `refreshOnce` keeps its own failures. */
  async request(session: CallMediaSession, current: () => boolean, refreshOnce: () => Promise<void>): Promise<void> {
    if (this.running?.session === session) {
      this.running.again = true;
      return;
    }
    const refresh = { session, again: true };
    this.running = refresh;
    try {
      while (refresh.again && current()) {
        refresh.again = false;
        await refreshOnce();
      }
    } finally {
      if (this.running === refresh) this.running = null;
    }
  }
}
