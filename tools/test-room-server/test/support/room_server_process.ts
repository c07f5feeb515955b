// Starts the room server as its own process on a free port of 127.0.0.1, with the test
// control endpoint and a random key pair.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { once } from "node:events";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { mintToken, type TokenRequest } from "../../src/mint_token.js";

const mainScript = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "main.js");

export class RoomServerProcess {
  readonly apiKey = `key-${randomBytes(4).toString("hex")}`;
  readonly apiSecret = randomBytes(32).toString("hex");
  url = "";
  private child: ChildProcess | undefined;
  readonly log: string[] = [];

  constructor(private readonly options: { testControl: boolean } = { testControl: true }) {}

  async start(extraArgs: string[] = []): Promise<void> {
    const child = spawn(process.execPath, [mainScript, "--port", "0", ...(this.options.testControl ? ["--test-control"] : []), ...extraArgs], {
      env: { ...process.env, ROOM_API_KEY: this.apiKey, ROOM_API_SECRET: this.apiSecret },
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.child = child;
    child.stderr?.setEncoding("utf8").on("data", (chunk: string) => {
      this.log.push(chunk);
      if (process.env.ROOM_TEST_SERVER_LOG === "1") process.stderr.write(chunk);
    });
    const lines = createInterface({ input: child.stdout ?? process.stdin });
    const [line] = (await Promise.race([
      once(lines, "line"),
      once(child, "exit").then(() => {
        throw new Error(`room server exited: ${this.log.join("")}`);
      }),
    ])) as [string];
    if (!line.startsWith("listening on ")) throw new Error(`unexpected first line: ${line}`);
    this.url = line.slice("listening on ".length);
  }

  get httpUrl(): string {
    return this.url.replace(/^ws:/, "http:");
  }

  token(identity: string, room: string, extra: Partial<TokenRequest> = {}): Promise<string> {
    return mintToken({ apiKey: this.apiKey, apiSecret: this.apiSecret, identity, room, ...extra });
  }

  async control(path: string, method = "GET"): Promise<{ status: number; body: unknown }> {
    const response = await fetch(`${this.httpUrl}/control/${path}`, { method });
    return { status: response.status, body: await response.json() };
  }

  async stop(): Promise<void> {
    const child = this.child;
    if (!child || child.exitCode !== null) return;
    child.kill("SIGTERM");
    await once(child, "exit");
  }
}
