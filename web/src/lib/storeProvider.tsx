// The React face of a page store: a provider that reads the store's snapshot with
// useSyncExternalStore and hands a value built from the snapshot and the store's own operations
// down through a context. The value is rebuilt only when the store or its snapshot changes, so
// readers of the context render again only then.
import { type Context, type ReactElement, type ReactNode, useMemo, useSyncExternalStore } from 'react';

/** The two members of a store that useSyncExternalStore reads (every `SnapshotStore` has them). */
export interface SnapshotSource<Snapshot> {
  subscribe: (listener: () => void) => () => void;
  getSnapshot: () => Snapshot;
}

type SnapshotOf<Store> = Store extends SnapshotSource<infer Snapshot> ? Snapshot : never;

export interface StoreProviderProps<Store> {
  children?: ReactNode;
  store: Store;
}

/**
 * A provider component for `context`: its value is `toValue(snapshot, store)` for the store it is
 * given. `toValue` must be a function of those two only (it is not a dependency of the memo).
 */
export function storeProvider<Store extends SnapshotSource<unknown>, Value>(
  context: Context<Value>,
  toValue: (snapshot: SnapshotOf<Store>, store: Store) => Value,
): (props: StoreProviderProps<Store>) => ReactElement {
  return function StoreProvider({ children, store }: StoreProviderProps<Store>) {
    const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot) as SnapshotOf<Store>;
    const value = useMemo(() => toValue(snapshot, store), [store, snapshot]);
    return <context.Provider value={value}>{children}</context.Provider>;
  };
}
