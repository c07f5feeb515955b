// The one face every page store shows: an immutable snapshot and a subscription told after each
// change, in the shape React's useSyncExternalStore reads. A store keeps its state in
// `snapshot`, replaces it with a new object on every change and calls `emit` (or `patch`, which
// does both); readers compare snapshots by identity.

export type StoreListener = () => void;

export class SnapshotStore<Snapshot extends object> {
  private readonly listeners = new Set<StoreListener>();

  constructor(protected snapshot: Snapshot) {}

  readonly subscribe = (listener: StoreListener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getSnapshot = (): Snapshot => this.snapshot;

  /** Sets the snapshot and tells the listeners; a snapshot that is already the current one changes nothing. */
  protected replace(next: Snapshot): void {
    if (Object.is(next, this.snapshot)) return;
    this.snapshot = next;
    this.emit();
  }

  /** A new snapshot with `change` laid over the current one, then the listeners told. */
  protected patch(change: Partial<Snapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    this.emit();
  }

  /**
   * Tells each listener subscribed now, in the order they came; one that subscribes or leaves
   * meanwhile does not change this round, and one that throws does not keep the others from hearing.
   */
  protected emit(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // a failing listener is its own owner's fault; the store's change stands
      }
    }
  }

  /** Forgets every listener (a store that is disposed of tells no one again). */
  protected unsubscribeAll(): void {
    this.listeners.clear();
  }
}
