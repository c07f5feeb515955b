import { describe, expect, it, vi } from 'vitest';

import { SnapshotStore } from './snapshotStore';

interface Counter {
  count: number;
  label: string;
}

class CounterStore extends SnapshotStore<Counter> {
  constructor() {
    super({ count: 0, label: 'start' });
  }
  bump(): void {
    this.patch({ count: this.snapshot.count + 1 });
  }
  keep(): void {
    this.replace(this.snapshot);
  }
  dispose(): void {
    this.unsubscribeAll();
  }
}

describe('the store base', () => {
  it('gives a new snapshot on each change and the same one between changes', () => {
    const store = new CounterStore();
    const first = store.getSnapshot();
    expect(store.getSnapshot()).toBe(first);
    const heard = vi.fn();
    store.subscribe(heard);
    store.keep();
    expect(heard).not.toHaveBeenCalled();
    store.bump();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot()).toEqual({ count: 1, label: 'start' });
    expect(first).toEqual({ count: 0, label: 'start' });
  });

  it('tells every listener of this round even when one throws, leaves or joins meanwhile', () => {
    const store = new CounterStore();
    const order: string[] = [];
    const late = () => order.push('late');
    let stopThird: () => void = () => undefined;
    store.subscribe(() => {
      order.push('first');
      stopThird();
      store.subscribe(late);
    });
    store.subscribe(() => {
      order.push('second');
      throw new Error('listener fault');
    });
    stopThird = store.subscribe(() => order.push('third'));
    store.bump();
    expect(order).toEqual(['first', 'second', 'third']);
    order.length = 0;
    store.bump();
    expect(order).toEqual(['first', 'second', 'late']);
  });

  it('stops telling a listener that left, and every listener once disposed of', () => {
    const store = new CounterStore();
    const left = vi.fn();
    const stayed = vi.fn();
    const stop = store.subscribe(left);
    store.subscribe(stayed);
    stop();
    store.bump();
    expect(left).not.toHaveBeenCalled();
    expect(stayed).toHaveBeenCalledTimes(1);
    store.dispose();
    store.bump();
    expect(stayed).toHaveBeenCalledTimes(1);
  });
});
