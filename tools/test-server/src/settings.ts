// Settings of one server instance: programmatic options over environment over defaults.

export type RegistrationMode = "invite" | "open" | "closed";

export interface FeatureFlags {
  group_chats: boolean;
  calls_enabled: boolean;
  calls_e2ee: boolean;
  server_unfurl: boolean;
}

export interface ServerLimits {
  maxImageBytes: number;
  maxFileBytes: number;
  maxAvatarBytes: number;
  syncLimitDefault: number;
  maxGroupMembers: number;
}

export interface RoomServerSettings {
  /** Address of the media-room server handed out with every call. */
  url: string;
  /** Key id and signing secret of room tokens (HS256). */
  apiKey: string;
  apiSecret: string;
  /** Lifetime of a room token in seconds. */
  tokenTtlSeconds: number;
}

export interface Settings {
  host: string;
  port: number;
  /** Exposes the fault-injection controls under /__test/ (never on by default). */
  testControls: boolean;
  registrationMode: RegistrationMode;
  inviteCodes: string[];
  accessTokenTtlSeconds: number;
  ticketTtlSeconds: number;
  /** How long a user whose last socket closed still counts as online (socket swaps). */
  presenceGraceMs: number;
  featureFlags: FeatureFlags;
  limits: ServerLimits;
  room: RoomServerSettings;
  /** Largest accepted REST body in bytes (base64 of the largest file fits). */
  maxBodyBytes: number;
  /** Prints one line per request and socket event on standard error. */
  verbose: boolean;
  /**
   * A folder that keeps the state across restarts (read at start, written after changes);
   * null keeps everything in memory only.
   */
  stateDir: string | null;
  /** How long after a change the state is written, so that a burst costs one write. */
  stateSaveDelayMs: number;
}

export interface SettingsOverrides extends Partial<Omit<Settings, "featureFlags" | "limits" | "room">> {
  featureFlags?: Partial<FeatureFlags>;
  limits?: Partial<ServerLimits>;
  room?: Partial<RoomServerSettings>;
}

function envText(env: NodeJS.ProcessEnv, name: string, fallback: string): string {
  const v = env[name];
  return v !== undefined && v !== "" ? v : fallback;
}

function envInt(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const v = env[name];
  if (v === undefined || v === "") return fallback;
  const n = Number(v);
  if (!Number.isInteger(n) || n < 0) throw new Error(`${name} must be a non-negative integer`);
  return n;
}

function envBool(env: NodeJS.ProcessEnv, name: string, fallback: boolean): boolean {
  const v = env[name];
  if (v === undefined || v === "") return fallback;
  return v === "1" || v.toLowerCase() === "true";
}

export function resolveSettings(overrides: SettingsOverrides = {}, env: NodeJS.ProcessEnv = process.env): Settings {
  const mode = envText(env, "TESSARIN_REGISTRATION_MODE", "open");
  if (mode !== "open" && mode !== "invite" && mode !== "closed") {
    throw new Error("TESSARIN_REGISTRATION_MODE must be open, invite or closed");
  }
  const base: Settings = {
    host: envText(env, "TESSARIN_TEST_SERVER_HOST", "127.0.0.1"),
    port: envInt(env, "TESSARIN_TEST_SERVER_PORT", 3000),
    testControls: false,
    registrationMode: mode,
    inviteCodes: envText(env, "TESSARIN_INVITE_CODES", "")
      .split(",")
      .map((c) => c.trim())
      .filter((c) => c !== ""),
    accessTokenTtlSeconds: envInt(env, "TESSARIN_ACCESS_TOKEN_TTL", 900),
    ticketTtlSeconds: 30,
    presenceGraceMs: envInt(env, "TESSARIN_PRESENCE_GRACE_MS", 2000),
    featureFlags: {
      group_chats: envBool(env, "TESSARIN_GROUP_CHATS", true),
      calls_enabled: envBool(env, "TESSARIN_CALLS_ENABLED", true),
      calls_e2ee: envBool(env, "TESSARIN_CALLS_E2EE", true),
      server_unfurl: false,
    },
    limits: {
      maxImageBytes: 10_485_760,
      maxFileBytes: 52_428_800,
      maxAvatarBytes: 2_097_152,
      syncLimitDefault: 100,
      maxGroupMembers: 50,
    },
    room: {
      url: envText(env, "TESSARIN_ROOM_URL", "ws://127.0.0.1:7880"),
      apiKey: envText(env, "TESSARIN_ROOM_API_KEY", "devkey"),
      apiSecret: envText(env, "TESSARIN_ROOM_API_SECRET", "secret"),
      tokenTtlSeconds: 6 * 3600,
    },
    maxBodyBytes: 0,
    verbose: envBool(env, "TESSARIN_TEST_SERVER_VERBOSE", false),
    stateDir: envText(env, "TESSARIN_TEST_SERVER_STATE_DIR", "") || null,
    stateSaveDelayMs: 200,
  };
  const { featureFlags, limits, room, ...rest } = overrides;
  const settings: Settings = {
    ...base,
    ...rest,
    featureFlags: { ...base.featureFlags, ...featureFlags },
    limits: { ...base.limits, ...limits },
    room: { ...base.room, ...room },
  };
  if (!URL.canParse(settings.room.url)) throw new Error("the room server URL must be an absolute URL");
  if (settings.maxBodyBytes === 0) {
    // base64 grows by 4/3; leave room for the other fields of the upload record.
    settings.maxBodyBytes = Math.ceil((settings.limits.maxFileBytes * 4) / 3) + 64 * 1024;
  }
  return settings;
}
