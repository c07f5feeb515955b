// Command line: start one server and keep it running until Ctrl+C.
//   --port N          (default 3000, or TESSARIN_TEST_SERVER_PORT)
//   --test-controls   expose fault injection under /__test/ (tests only)
//   --verbose         one line per request on standard error
//   --state-dir DIR   keep the state in DIR across restarts (default: in memory only)
import { startTestServer } from "./index.js";
import type { SettingsOverrides } from "./settings.js";

function parseArgs(argv: string[]): SettingsOverrides {
  const out: SettingsOverrides = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--test-controls") out.testControls = true;
    else if (arg === "--verbose") out.verbose = true;
    else if (arg === "--state-dir") {
      const dir = argv[++i];
      if (dir === undefined || dir === "") throw new Error("--state-dir needs a folder");
      out.stateDir = dir;
    } else if (arg === "--port") {
      const port = Number(argv[++i]);
      if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error("--port needs a number from 0 to 65535");
      out.port = port;
    } else {
      throw new Error(`unknown argument: ${String(arg)}`);
    }
  }
  return out;
}

async function main(): Promise<void> {
  const overrides = parseArgs(process.argv.slice(2));
  const { resolveSettings } = await import("./settings.js");
  const port = overrides.port ?? resolveSettings().port;
  const server = await startTestServer({ ...overrides, port });
  process.stdout.write(`tessarin test server listening on ${server.baseUrl}\n`);
  if (overrides.testControls) process.stdout.write("test controls enabled at /__test/\n");
  if (server.ctx.settings.stateDir !== null) process.stdout.write(`state kept in ${server.ctx.settings.stateDir}\n`);
  const stop = () => {
    void server.stop().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((e: unknown) => {
  process.stderr.write(`[test-server] ${e instanceof Error ? e.message : String(e)}\n`);
  process.exit(1);
});
