// One field of a store's snapshot, read so that the component draws again only when that field
// changes, not on every change of the store (a key typed into one box of it, say).
import { useSyncExternalStore } from 'react';

import type { SnapshotSource } from './storeProvider';

export function useStoreField<Snapshot, Field>(store: SnapshotSource<Snapshot>, pick: (snapshot: Snapshot) => Field): Field {
  return useSyncExternalStore(store.subscribe, () => pick(store.getSnapshot()));
}
