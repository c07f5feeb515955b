// Everything one server instance shares between its REST routes and its realtime hub.
import { Faults } from "./faults.js";
import { OrderedIds, ServerClock } from "./ids.js";
import type { Settings } from "./settings.js";
import { ServerState } from "./store/state.js";
import type { PeerPresenceStatus } from "./validation.js";

/** What the REST side needs from the realtime side. */
export interface Push {
  /** Sends a frame to every authenticated socket of the user. */
  toUser(userId: string, frame: object): void;
  /** Sends a frame to every authenticated socket of the device. */
  toDevice(deviceId: string, frame: object): number;
  /** Closes every socket of a device that was revoked or signed out. */
  closeDevice(deviceId: string, code: number, reason: string): void;
  closeSession(sessionId: string, code: number, reason: string): void;
  /** Tells two users who just became contacts about each other's presence. */
  introduce(a: string, b: string): void;
  /** What others see of the user's presence ("invisible" shows as "offline"). */
  presenceOf(userId: string): PeerPresenceStatus;
}

export class ServerContext {
  readonly clock = new ServerClock();
  readonly envelopeIds = new OrderedIds();
  readonly faults = new Faults();
  push: Push = {
    toUser: () => undefined,
    toDevice: () => 0,
    closeDevice: () => undefined,
    closeSession: () => undefined,
    introduce: () => undefined,
    presenceOf: () => "offline",
  };

  /** Called after anything that may have changed the state (a request, a socket frame). */
  onChange: () => void = () => undefined;
  /**
   * Runs `then` once the state as it is now is kept (at once when nothing is kept on disk): an
   * acknowledgement waits for it, so that what the server acknowledged survives its end.
   */
  whenKept: (then: () => void) => void = (then) => {
    then();
  };

  constructor(
    readonly settings: Settings,
    readonly state = new ServerState(),
  ) {}

  changed(): void {
    this.onChange();
  }

  log(line: string): void {
    if (this.settings.verbose) process.stderr.write(`[test-server] ${line}\n`);
  }
}
