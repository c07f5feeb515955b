// The chat's lines in the console log, under the application's prefix.
export function log(message: string, detail?: unknown): void {
  if (detail === undefined) console.info(`[tessarin] ${message}`);
  else console.info(`[tessarin] ${message}`, detail);
}
