// A stand-in IntersectionObserver for the DOM tests: nothing is on screen until a test says so.
export interface IntersectionStub {
  /** The elements observed now. */
  observed(): Element[];
  /** Reports every observed element as on screen. */
  showAll(): void;
  remove(): void;
}

export function installIntersectionStub(): IntersectionStub {
  const observers = new Set<StubObserver>();
  class StubObserver {
    readonly targets = new Set<Element>();
    constructor(private readonly callback: IntersectionObserverCallback) {
      observers.add(this);
    }
    observe(target: Element) {
      this.targets.add(target);
    }
    unobserve(target: Element) {
      this.targets.delete(target);
    }
    disconnect() {
      this.targets.clear();
      observers.delete(this);
    }
    takeRecords() {
      return [];
    }
    show() {
      const entries = [...this.targets].map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry);
      if (entries.length > 0) this.callback(entries, this as unknown as IntersectionObserver);
    }
  }
  const previous = globalThis.IntersectionObserver as typeof IntersectionObserver | undefined;
  globalThis.IntersectionObserver = StubObserver as unknown as typeof IntersectionObserver;
  return {
    observed: () => [...observers].flatMap((observer) => [...observer.targets]),
    showAll: () => {
      for (const observer of [...observers]) observer.show();
    },
    remove: () => {
      if (previous === undefined) delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
      else globalThis.IntersectionObserver = previous;
    },
  };
}
