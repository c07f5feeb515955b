// Runs asynchronous steps one after another, so that offer/answer steps of one peer connection
// never interleave. A failing step is logged and does not stop the queue.
import { log } from "./log.js";

export class SerialQueue {
  private tail: Promise<void> = Promise.resolve();

  constructor(private readonly label: string) {}

  run(step: () => Promise<void>): Promise<void> {
    const next = this.tail.then(step).catch((error: unknown) => {
      log(`${this.label}: ${error instanceof Error ? error.message : String(error)}`);
    });
    this.tail = next;
    return next;
  }
}
