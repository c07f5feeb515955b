// Runs one piece of work per item with at most `width` of them under way at once, starting them
// in the items' order; settles when all have ended (work is expected to catch its own failures).
export async function boundedEach<T>(items: readonly T[], width: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const item = items[next] as T;
      next += 1;
      await work(item);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(width, items.length)) }, lane));
}
