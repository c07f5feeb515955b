// Store commits shared by the writes that wait for one. A command told to leave its writes for the
// store's next commit (a key distribution's session set-ups and seals) takes a ticket right
// before it is sent; `committedAfter` settles once a commit sent after that ticket has ended, so
// nothing sealed in it leaves before its state is durable. Commands reach the native side in the
// order the page sends them, so the ticket order is the native order. A commit that is running
// covers only the writes sent before it; the writes that come meanwhile share the one after it.
import { localStoreCommit } from './store';

let issued = 0;
let last: { ticket: number; done: Promise<void>; ended: boolean } | null = null;
let following: Promise<void> | null = null;

/** Takes the ticket of a write that is about to be sent. */
export function writeTicket(): number {
  issued += 1;
  return issued;
}

function startCommit(): Promise<void> {
  issued += 1;
  const commit = { ticket: issued, done: Promise.resolve(), ended: false };
  commit.done = localStoreCommit().then(
    () => {
      commit.ended = true;
    },
    (reason: unknown) => {
      commit.ended = true;
      throw reason;
    },
  );
  last = commit;
  return commit.done;
}

/** Settles when a store commit sent after the ticket's write has ended (rejects with its failure). */
export function committedAfter(ticket: number): Promise<void> {
  if (last !== null && last.ticket > ticket) return last.done;
  if (following !== null) return following;
  if (last === null || last.ended) return startCommit();
  following = last.done
    .catch(() => undefined)
    .then(() => {
      following = null;
      return startCommit();
    });
  return following;
}
