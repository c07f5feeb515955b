// Programmatic use: start a server on a given port (0 = any free port), get its base URL, stop it.
import type { AddressInfo } from "node:net";
import type { ServerContext } from "./context.js";
import { buildServer } from "./server.js";
import { resolveSettings, type SettingsOverrides } from "./settings.js";

export interface RunningServer {
  /** "http://127.0.0.1:<port>", without a trailing "/". */
  baseUrl: string;
  port: number;
  /** The server's state and fault switches, for tests in the same process. */
  ctx: ServerContext;
  stop(): Promise<void>;
}

export async function startTestServer(options: SettingsOverrides = {}): Promise<RunningServer> {
  const settings = resolveSettings({ port: 0, ...options });
  const { http, ctx, hub, stateFolder } = buildServer(settings);
  await new Promise<void>((resolve, reject) => {
    http.once("error", reject);
    http.listen(settings.port, settings.host, () => {
      http.off("error", reject);
      resolve();
    });
  });
  const { port } = http.address() as AddressInfo;
  return {
    baseUrl: `http://${settings.host}:${port}`,
    port,
    ctx,
    stop: () =>
      new Promise<void>((resolve) => {
        hub.close();
        http.closeAllConnections();
        http.close(() => {
          stateFolder?.flush();
          resolve();
        });
      }),
  };
}

export { resolveSettings } from "./settings.js";
export type { Settings, SettingsOverrides } from "./settings.js";
export { TestClient } from "./testing/client.js";
