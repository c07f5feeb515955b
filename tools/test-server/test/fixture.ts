// One server per test file, and accounts on it.
import { after, before } from "node:test";
import { startTestServer, type RunningServer } from "../src/index.js";
import type { SettingsOverrides } from "../src/settings.js";
import { TestClient } from "../src/testing/client.js";

let counter = 0;

/** A fresh user name that passes the username rule. */
export function uniqueName(prefix = "user"): string {
  counter += 1;
  return `${prefix}${counter}${Math.random().toString(36).slice(2, 6)}`;
}

export function useServer(options: SettingsOverrides = {}): { server: () => RunningServer } {
  let running: RunningServer | undefined;
  before(async () => {
    running = await startTestServer(options);
  });
  after(async () => {
    await running?.stop();
  });
  return {
    server: () => {
      if (!running) throw new Error("server not started");
      return running;
    },
  };
}

export async function account(server: RunningServer, prefix = "user"): Promise<TestClient> {
  const client = new TestClient(server.baseUrl);
  await client.register(uniqueName(prefix));
  return client;
}

/** Two accounts that are contacts, with their direct conversation. */
export async function friends(server: RunningServer): Promise<{ a: TestClient; b: TestClient; conversationId: string }> {
  const a = await account(server, "alice");
  const b = await account(server, "bob");
  const conversationId = await a.befriend(b);
  return { a, b, conversationId };
}
