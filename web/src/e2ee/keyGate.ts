// One group's own sender key, used and changed one step at a time: sealing a line and handing it
// to the connection, starting an epoch (a member accepted or removed, a newer epoch adopted, the
// state wiped or re-made) and handing the epoch's key to the members never run interleaved. So a
// line is sealed only under a key whose distribution has been handed over, and an epoch does not
// change between the check and the hand-over of the line.
export class KeyGate {
  private readonly tails = new Map<string, Promise<void>>();

  /** Runs `work` once every earlier piece of work of the conversation has ended. */
  async run<T>(conversationId: string, work: () => Promise<T>): Promise<T> {
    const before = this.tails.get(conversationId) ?? Promise.resolve();
    let release = () => {};
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    const tail = before.then(() => held);
    this.tails.set(conversationId, tail);
    await before;
    try {
      return await work();
    } finally {
      release();
      if (this.tails.get(conversationId) === tail) this.tails.delete(conversationId);
    }
  }
}
