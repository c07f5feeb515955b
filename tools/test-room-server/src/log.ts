// Progress lines of the room server go to standard error with one prefix.
export function log(line: string): void {
  if (process.env.ROOM_SERVER_QUIET === "1") return;
  process.stderr.write(`[room-server] ${line}\n`);
}
