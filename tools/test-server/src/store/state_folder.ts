// A folder that keeps the server state across restarts: state.json (the whole state but the media
// bytes) and media/<blob id> (each blob's bytes, written once). Every file is written to a
// temporary name, flushed to disk and renamed over the old one, so a crash leaves either the old
// or the new version. Saving is debounced: a burst of changes costs one write. What must be kept
// before it is answered (a sent line before its acknowledgement) is saved as soon as the frames at
// hand are handled, and answered after that write.
import {
  closeSync,
  existsSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  writeSync,
} from "node:fs";
import { join } from "node:path";
import type { ServerState } from "./state.js";
import { decodeState, encodeState, type DecodedState } from "./state_codec.js";

const STATE_NAME = "state.json";
const MEDIA_FOLDER = "media";

function writeAtomically(path: string, bytes: Buffer | string): void {
  const temporary = `${path}.tmp`;
  const fd = openSync(temporary, "w", 0o600);
  try {
    writeSync(fd, typeof bytes === "string" ? Buffer.from(bytes) : bytes);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, path);
}

function syncFolder(path: string): void {
  const fd = openSync(path, "r");
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

export class StateFolder {
  private readonly mediaDir: string;
  /** Blob ids whose bytes are on disk already. */
  private readonly mediaOnDisk = new Set<string>();
  private timer: NodeJS.Timeout | null = null;
  /** The answers waiting for the next write, and that write once it is scheduled. */
  private readonly waiting: (() => void)[] = [];
  private immediate: NodeJS.Immediate | null = null;
  private snapshot: (() => { state: ServerState; clockMs: number }) | null = null;

  constructor(
    readonly dir: string,
    private readonly delayMs: number,
  ) {
    this.mediaDir = join(dir, MEDIA_FOLDER);
  }

  /** Names the state that saves write (the one read back by load, once it is in use). */
  keep(snapshot: () => { state: ServerState; clockMs: number }): void {
    this.snapshot = snapshot;
  }

  get statePath(): string {
    return join(this.dir, STATE_NAME);
  }

  /**
   * The stored state, or null when the folder holds none yet. Throws, naming the file, when
   * the stored state cannot be read. Media files no state names (left by an interrupted save)
   * are removed.
   */
  load(): DecodedState | null {
    mkdirSync(this.mediaDir, { recursive: true, mode: 0o700 });
    if (!existsSync(this.statePath)) return null;
    let decoded: DecodedState;
    try {
      const document: unknown = JSON.parse(readFileSync(this.statePath, "utf8"));
      decoded = decodeState(document, (blob) => readFileSync(join(this.mediaDir, blob.id)));
    } catch (e) {
      const reason = e instanceof Error ? e.message : String(e);
      throw new Error(`cannot read the stored state in ${this.statePath}: ${reason} (move the folder away to start empty)`);
    }
    for (const name of readdirSync(this.mediaDir)) {
      if (decoded.state.media.has(name)) this.mediaOnDisk.add(name);
      else rmSync(join(this.mediaDir, name), { force: true });
    }
    return decoded;
  }

  /** Saves soon; changes until then go into the same write. */
  changed(): void {
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.saveAndReport();
    }, this.delayMs);
    this.timer.unref();
  }

  /** Saves once the frames at hand are handled (one write for all of them), then runs `then`. */
  saveThen(then: () => void): void {
    this.waiting.push(then);
    if (this.immediate !== null) return;
    this.immediate = setImmediate(() => {
      this.saveWaiting();
    });
  }

  /** Writes a pending save now (at shutdown). */
  flush(): void {
    if (this.immediate !== null) {
      this.saveWaiting();
      return;
    }
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.saveAndReport();
  }

  private saveWaiting(): void {
    if (this.immediate !== null) clearImmediate(this.immediate);
    this.immediate = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.saveAndReport();
    // A failed write is reported; the state stays in memory and the answers go out all the same.
    for (const answer of this.waiting.splice(0)) answer();
  }

  /** Writes the whole state now: new media first, then the state that names them. */
  save(): void {
    if (!this.snapshot) return;
    const { state, clockMs } = this.snapshot();
    mkdirSync(this.mediaDir, { recursive: true, mode: 0o700 });
    let newMedia = false;
    for (const blob of state.media.values()) {
      if (this.mediaOnDisk.has(blob.id)) continue;
      writeAtomically(join(this.mediaDir, blob.id), blob.data);
      this.mediaOnDisk.add(blob.id);
      newMedia = true;
    }
    if (newMedia) syncFolder(this.mediaDir);
    writeAtomically(this.statePath, JSON.stringify(encodeState(state, clockMs)));
    syncFolder(this.dir);
  }

  private saveAndReport(): void {
    try {
      this.save();
    } catch (e) {
      // The state stays in memory; the next change tries again.
      process.stderr.write(`[test-server] saving the state failed: ${e instanceof Error ? e.message : String(e)}\n`);
    }
  }
}
