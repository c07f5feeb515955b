// The HTTP server: REST under /v1, the realtime socket at /v1/ws, test controls when asked.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { ServerContext } from "./context.js";
import { ApiError, Router, errorBody, makeContext, readBody, sendJson } from "./http/router.js";
import { RealtimeHub } from "./realtime/hub.js";
import { addAuthRoutes } from "./routes/auth_routes.js";
import { addCallRoutes } from "./routes/call_routes.js";
import { addConfigRoutes } from "./routes/config_routes.js";
import { addContactRoutes } from "./routes/contact_routes.js";
import { addConversationRoutes } from "./routes/conversation_routes.js";
import { addKeyRoutes } from "./routes/key_routes.js";
import { addMediaRoutes } from "./routes/media_routes.js";
import { addTestControlRoutes } from "./routes/test_control_routes.js";
import { addUserRoutes } from "./routes/user_routes.js";
import type { Settings } from "./settings.js";
import { StateFolder } from "./store/state_folder.js";

export interface BuiltServer {
  http: Server;
  ctx: ServerContext;
  hub: RealtimeHub;
  /** Where the state is kept across restarts, when the settings name a folder. */
  stateFolder: StateFolder | null;
}

/** The context, with the state read back from the state folder when there is one. */
function serverContext(settings: Settings): { ctx: ServerContext; stateFolder: StateFolder | null } {
  if (settings.stateDir === null) return { ctx: new ServerContext(settings), stateFolder: null };
  const stateFolder = new StateFolder(settings.stateDir, settings.stateSaveDelayMs);
  const stored = stateFolder.load();
  const ctx = new ServerContext(settings, stored?.state);
  if (stored) ctx.clock.resumeAfter(stored.clockMs);
  stateFolder.keep(() => ({ state: ctx.state, clockMs: ctx.clock.now() }));
  ctx.onChange = () => {
    stateFolder.changed();
  };
  ctx.whenKept = (then) => {
    stateFolder.saveThen(then);
  };
  return { ctx, stateFolder };
}

export function buildServer(settings: Settings): BuiltServer {
  const { ctx, stateFolder } = serverContext(settings);
  const hub = new RealtimeHub(ctx);
  ctx.push = hub;
  const router = new Router();
  addAuthRoutes(router, ctx);
  addUserRoutes(router, ctx);
  addKeyRoutes(router, ctx);
  addContactRoutes(router, ctx);
  addConversationRoutes(router, ctx);
  addMediaRoutes(router, ctx);
  addConfigRoutes(router, ctx);
  addCallRoutes(router, ctx);
  if (settings.testControls) {
    addTestControlRoutes(router, ctx, () => ({
      users: ctx.state.users.size,
      envelopes: ctx.state.envelopesById.size,
      connections: hub.connectionCount,
      syncRequests: hub.syncRequestCount,
      heldRequests: ctx.faults.heldRequests,
      memory: process.memoryUsage(),
    }));
  }

  const http = createServer((req, res) => {
    void handle(ctx, router, req, res);
  });
  http.on("upgrade", (req: IncomingMessage, socket, head: Buffer) => {
    const path = (req.url ?? "").split("?")[0];
    if (path !== "/v1/ws") {
      socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
      return;
    }
    hub.handleUpgrade(req, socket, head);
  });
  http.on("close", () => {
    hub.close();
  });
  return { http, ctx, hub, stateFolder };
}

async function handle(ctx: ServerContext, router: Router, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const method = req.method ?? "GET";
  const path = (req.url ?? "/").split("?")[0] ?? "/";
  try {
    const found = router.match(method, path);
    if (found === null) throw new ApiError(404, "not_found", `No route for ${method} ${path}`);
    if (found === "method") throw new ApiError(405, "not_found", `${method} is not allowed on ${path}`);
    const bodyText = await readBody(req, ctx.settings.maxBodyBytes);
    // A held request stays unanswered; its connection goes when the server stops.
    if (ctx.faults.takeHeldRequest(path)) return;
    const reply = await found.handler(makeContext(req, found.params, bodyText));
    sendJson(res, reply.status, reply.body);
    ctx.log(`${method} ${path} -> ${reply.status}`);
  } catch (e) {
    const error =
      e instanceof ApiError ? e : new ApiError(500, "internal_error", e instanceof Error ? e.message : String(e));
    if (!(e instanceof ApiError)) process.stderr.write(`[test-server] ${method} ${path} failed: ${String(e)}\n`);
    if (!res.headersSent) sendJson(res, error.status, errorBody(error));
    else res.end();
    ctx.log(`${method} ${path} -> ${error.status} ${error.code}`);
  } finally {
    // Also after a refusal: finding an expired token drops it.
    ctx.changed();
  }
}
