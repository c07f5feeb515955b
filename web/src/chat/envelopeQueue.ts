// Inbound envelopes, live and synced, are decided and applied strictly one at a time: each task
// starts after every earlier one has settled, whatever their outcome.
export class EnvelopeQueue {
  private tail: Promise<unknown> = Promise.resolve();

  enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.tail.then(task, task);
    this.tail = run.catch(() => undefined);
    return run;
  }
}
