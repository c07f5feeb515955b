// Value rules and closed-record checks for everything the server accepts.
// A check never repairs a value: it returns the value (with defaults filled in) or
// records one issue per problem, each with its path.

export interface Issue {
  path: string;
  message: string;
}

export type Check<T> = (value: unknown, path: string, issues: Issue[]) => T | undefined;

/** The value type a check gives when it passes. */
export type Parsed<C> = C extends Check<infer T> ? T : never;

export class ValidationError extends Error {
  constructor(readonly issues: Issue[]) {
    super(issues.map((i) => (i.path ? `${i.path}: ${i.message}` : i.message)).join("; "));
  }
}

export function parse<T>(check: Check<T>, value: unknown): T {
  const issues: Issue[] = [];
  const result = check(value, "", issues);
  if (issues.length > 0 || result === undefined) {
    throw new ValidationError(issues.length > 0 ? issues : [{ path: "", message: "invalid value" }]);
  }
  return result;
}

function join(path: string, key: string | number): string {
  if (typeof key === "number") return `${path}[${key}]`;
  return path ? `${path}.${key}` : key;
}

function fail(issues: Issue[], path: string, message: string): undefined {
  issues.push({ path, message });
  return undefined;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

interface TextOptions {
  min?: number;
  max?: number;
  pattern?: RegExp;
  message?: string;
}

export function text(options: TextOptions = {}): Check<string> {
  return (value, path, issues) => {
    if (typeof value !== "string") return fail(issues, path, "expected string");
    if (options.min !== undefined && value.length < options.min) {
      return fail(issues, path, options.message ?? `must hold at least ${options.min} characters`);
    }
    if (options.max !== undefined && value.length > options.max) {
      return fail(issues, path, options.message ?? `must hold at most ${options.max} characters`);
    }
    if (options.pattern && !options.pattern.test(value)) {
      return fail(issues, path, options.message ?? "invalid format");
    }
    return value;
  };
}

export function integer(options: { min?: number; max?: number } = {}): Check<number> {
  return (value, path, issues) => {
    if (typeof value !== "number" || !Number.isInteger(value)) return fail(issues, path, "expected integer");
    if (options.min !== undefined && value < options.min) return fail(issues, path, `must be at least ${options.min}`);
    if (options.max !== undefined && value > options.max) return fail(issues, path, `must be at most ${options.max}`);
    return value;
  };
}

export const boolean: Check<boolean> = (value, path, issues) =>
  typeof value === "boolean" ? value : fail(issues, path, "expected boolean");

export function oneOf<const T extends string>(values: readonly T[]): Check<T> {
  return (value, path, issues) =>
    typeof value === "string" && (values as readonly string[]).includes(value)
      ? (value as T)
      : fail(issues, path, `expected one of ${values.map((v) => JSON.stringify(v)).join(", ")}`);
}

export function list<T>(item: Check<T>, options: { min?: number; max?: number } = {}): Check<T[]> {
  return (value, path, issues) => {
    if (!Array.isArray(value)) return fail(issues, path, "expected array");
    if (options.min !== undefined && value.length < options.min) {
      return fail(issues, path, `must hold at least ${options.min} item(s)`);
    }
    if (options.max !== undefined && value.length > options.max) {
      return fail(issues, path, `must hold at most ${options.max} item(s)`);
    }
    const before = issues.length;
    const out = value.map((v, i) => item(v, join(path, i), issues));
    return issues.length === before ? (out as T[]) : undefined;
  };
}

export function nullable<T>(check: Check<T>): Check<T | null> {
  return (value, path, issues) => (value === null ? null : check(value, path, issues));
}

/** Marks a field of a closed record as optional; a default fills an absent key. */
export interface Field<T> {
  check: Check<T>;
  optional: boolean;
  fallback?: () => T;
}

export function required<T>(check: Check<T>): Field<T> {
  return { check, optional: false };
}

export function optional<T>(check: Check<T>): Field<T | undefined> {
  return { check, optional: true };
}

export function withDefault<T>(check: Check<T>, fallback: T): Field<T> {
  return { check, optional: true, fallback: () => fallback };
}

type Shape = Record<string, Field<unknown>>;
type Out<S extends Shape> = { [K in keyof S]: S[K] extends Field<infer T> ? T : never };

/** A closed record: a key it does not list makes the value invalid. */
export function record<S extends Shape>(shape: S): Check<Out<S>> {
  return (value, path, issues) => {
    if (!isRecord(value)) return fail(issues, path, "expected object");
    const before = issues.length;
    for (const key of Object.keys(value)) {
      if (!(key in shape)) issues.push({ path: join(path, key), message: "unrecognized key" });
    }
    const out: Record<string, unknown> = {};
    for (const [key, field] of Object.entries(shape)) {
      if (!(key in value) || value[key] === undefined) {
        if (field.fallback) out[key] = field.fallback();
        else if (!field.optional) issues.push({ path: join(path, key), message: "required" });
        continue;
      }
      out[key] = field.check(value[key], join(path, key), issues);
    }
    return issues.length === before ? (out as Out<S>) : undefined;
  };
}

// ---- value rules ----

const UUID_RE = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const TIMESTAMP_RE =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})$/;

export function isUuid(value: string): boolean {
  return UUID_RE.test(value);
}

export function isTimestamp(value: string): boolean {
  const m = TIMESTAMP_RE.exec(value);
  if (!m) return false;
  const [year, month, day, hour, minute, second] = m.slice(1).map((p: string | undefined) => (p === undefined ? 0 : Number(p)));
  if (year === undefined || month === undefined || day === undefined) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1] ?? 0;
  return day <= days && (hour ?? 0) <= 23 && (minute ?? 0) <= 59 && (second ?? 0) <= 59;
}

export const uuid = text({ pattern: UUID_RE, message: "invalid uuid" });
export const timestamp: Check<string> = (value, path, issues) =>
  typeof value === "string" && isTimestamp(value) ? value : fail(issues, path, "invalid timestamp");
export const base64Text = text({ pattern: /^[A-Za-z0-9+/_-]+={0,2}$/, message: "expected base64" });
export const nonEmptyText = text({ min: 1 });
export const username = text({ pattern: /^[A-Za-z0-9][A-Za-z0-9_-]{2,31}$/, message: "invalid username" });
export const password = text({ min: 10, max: 256 });
export const displayName = text({ min: 1, max: 64 });
export const deviceName = text({ min: 1, max: 64 });
export const statusMessage = text({ max: 256 });
export const reqId = text({ min: 1, max: 128 });
export const clientMsgId = text({ min: 1, max: 128 });
export const cursor = nonEmptyText;
export const mime = text({ min: 1, max: 128 });
export const groupEpoch = integer({ min: 1, max: Number.MAX_SAFE_INTEGER });
export const nonNegative = integer({ min: 0 });

export const PRESENCE_STATUSES = ["available", "away", "busy", "invisible"] as const;
export type PresenceStatus = (typeof PRESENCE_STATUSES)[number];
export type PeerPresenceStatus = PresenceStatus | "offline";
export const presenceStatus = oneOf(PRESENCE_STATUSES);
export const contentType = oneOf(["signal", "signal_sender_key"] as const);
export const callMedia = oneOf(["audio", "video"] as const);
export const mediaPurpose = oneOf(["message", "avatar"] as const);
