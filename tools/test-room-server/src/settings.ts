// Settings of the room server, read from the command line and the environment.
//
// The API key and secret that sign access tokens have no built-in value: they come from
// ROOM_API_KEY / ROOM_API_SECRET or --api-key / --api-secret.

export interface Settings {
  host: string;
  port: number;
  apiKey: string;
  apiSecret: string;
  /** Enables the HTTP control endpoint under /control (tests only). */
  testControl: boolean;
  /** Extra host addresses offered as ICE candidates (for example 127.0.0.1 for loopback try-out). */
  iceHostAddresses: string[];
  /** When set, ICE candidates are gathered on this IPv4 address only. */
  iceOnlyAddress: string;
  pingIntervalSeconds: number;
  pingTimeoutSeconds: number;
  /** How often the active-speaker state is recomputed. */
  speakerIntervalMs: number;
}

export type SettingsResult = { ok: true; settings: Settings } | { ok: false; error: string };

const usage =
  "usage: test-room-server [--host ADDR] [--port N] [--api-key KEY] [--api-secret SECRET] " +
  "[--test-control] [--ice-host ADDR]... [--ice-only ADDR]";

function parsePort(text: string): number | undefined {
  if (!/^\d{1,5}$/.test(text)) return undefined;
  const port = Number(text);
  return port <= 65535 ? port : undefined;
}

/** The flags that take one text: what the error says they need, and where the text goes. */
const TEXT_FLAGS: ReadonlyMap<string, { needs: string; set: (settings: Settings, text: string) => void }> = new Map([
  ["--host", { needs: "a value", set: (settings, text) => { settings.host = text; } }],
  ["--api-key", { needs: "a value", set: (settings, text) => { settings.apiKey = text; } }],
  ["--api-secret", { needs: "a value", set: (settings, text) => { settings.apiSecret = text; } }],
  ["--ice-host", { needs: "an address", set: (settings, text) => { settings.iceHostAddresses.push(text); } }],
  ["--ice-only", { needs: "an address", set: (settings, text) => { settings.iceOnlyAddress = text; } }],
]);

export function readSettings(argv: readonly string[], env: NodeJS.ProcessEnv): SettingsResult {
  const settings: Settings = {
    host: "127.0.0.1",
    port: 7880,
    apiKey: env.ROOM_API_KEY ?? "",
    apiSecret: env.ROOM_API_SECRET ?? "",
    testControl: false,
    iceHostAddresses: [],
    iceOnlyAddress: "",
    pingIntervalSeconds: 5,
    pingTimeoutSeconds: 15,
    speakerIntervalMs: 200,
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = (): string | undefined => argv[++i];
    const textFlag = flag === undefined ? undefined : TEXT_FLAGS.get(flag);
    if (textFlag !== undefined) {
      const v = value();
      if (!v) return { ok: false, error: `${String(flag)} needs ${textFlag.needs}\n${usage}` };
      textFlag.set(settings, v);
      continue;
    }
    switch (flag) {
      case "--port": {
        const v = value();
        const port = v === undefined ? undefined : parsePort(v);
        if (port === undefined) return { ok: false, error: `--port needs a number 0..65535\n${usage}` };
        settings.port = port;
        break;
      }
      case "--test-control":
        settings.testControl = true;
        break;
      default:
        return { ok: false, error: `unknown argument ${String(flag)}\n${usage}` };
    }
  }
  if (!settings.apiKey || !settings.apiSecret) {
    return { ok: false, error: `an API key and secret are required (ROOM_API_KEY, ROOM_API_SECRET)\n${usage}` };
  }
  if (settings.apiSecret.length < 32) {
    return { ok: false, error: "the API secret must be at least 32 characters" };
  }
  return { ok: true, settings };
}
