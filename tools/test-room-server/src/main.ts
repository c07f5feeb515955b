// Starts the room server. Prints one line "listening on ws://HOST:PORT" on standard output
// once it accepts connections, and stops on SIGINT or SIGTERM.
import { RoomServer } from "./room_server.js";
import { readSettings } from "./settings.js";

const read = readSettings(process.argv.slice(2), process.env);
if (!read.ok) {
  process.stderr.write(`${read.error}\n`);
  process.exit(2);
}
const server = new RoomServer(read.settings);
const address = await server.listen();
process.stdout.write(`listening on ws://${address.address}:${address.port}\n`);

let stopping = false;
const stop = () => {
  if (stopping) return;
  stopping = true;
  void server.close().then(() => process.exit(0));
  setTimeout(() => process.exit(0), 2000).unref();
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
