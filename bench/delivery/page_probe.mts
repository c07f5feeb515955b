// What the delivery benchmark reads inside a messenger page, installed before the page signs in
// (the realtime socket is made after that): when Enter was pressed, when a "message.send" or
// "sync.request" frame left the socket and a "message.incoming" frame arrived, and when a line of
// a given body entered the message list and was painted. The
// page's clock counts whole milliseconds since the epoch (performance.timeOrigin + now).
// While `hold` is set, a new realtime socket goes to a closed port, so the page stays offline.
// The page itself notes each native command's start and answer in `__commandTrace` (an array the
// probe puts there); the probe adds its own moments to it, so that it reads as one timeline.
export const PROBE = `(() => {
  const w = window;
  if (w.__delivery) return;
  const now = () => performance.timeOrigin + performance.now();
  const p = { enter: [], sends: [], syncs: [], incoming: [], hold: false, sockets: [], seen: new Map() };
  w.__delivery = p;
  w.__commandTrace = [];
  const mark = (label) => { w.__commandTrace.push([now(), label]); };
  document.addEventListener('keydown', (e) => { if (e.key === 'Enter') { p.enter.push(now()); mark('Enter'); requestAnimationFrame(() => setTimeout(() => { mark('Enter painted'); }, 0)); } }, true);
  const Socket = w.WebSocket;
  const send = Socket.prototype.send;
  Socket.prototype.send = function (data) {
    if (typeof data === 'string') {
      if (data.includes('"op":"message.send"')) { p.sends.push(now()); mark('socket send'); }
      else if (data.includes('"op":"sync.request"')) p.syncs.push(now());
    }
    return send.call(this, data);
  };
  function Probed(url, protocols) {
    const socket = new Socket(p.hold ? 'ws://127.0.0.1:65533/' : url, protocols);
    socket.addEventListener('message', (e) => {
      if (typeof e.data === 'string' && e.data.includes('"op":"message.incoming"')) { p.incoming.push(now()); mark('socket incoming'); }
    });
    p.sockets.push(socket);
    return socket;
  }
  Probed.prototype = Socket.prototype;
  for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) Probed[name] = Socket[name];
  w.WebSocket = Probed;
  // A line's body entering the list, then the end of the frame that painted it (the task after
  // the next animation frame's callbacks runs once that frame's paint is done).
  const bodies = () => document.querySelectorAll('[role=log][aria-label=Messages] [role=article] [dir=auto]');
  new MutationObserver(() => {
    for (const body of bodies()) {
      const text = body.textContent;
      if (!text || !text.startsWith('delivery ') || p.seen.has(text)) continue;
      const entry = { inDocument: now(), painted: 0 };
      mark('in document');
      p.seen.set(text, entry);
      requestAnimationFrame(() => setTimeout(() => { entry.painted = now(); mark('painted'); }, 0));
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
})();`;

/** Empties the probe's lists and answers them (the lines seen stay, as their bodies are unique). */
export const TAKE = `
const p = window.__delivery;
const out = { enter: p.enter, sends: p.sends, syncs: p.syncs, incoming: p.incoming, seen: Object.fromEntries(p.seen), trace: window.__commandTrace };
p.enter = []; p.sends = []; p.syncs = []; p.incoming = []; window.__commandTrace = [];
return out;`;

export interface ProbeReading {
  enter: number[];
  sends: number[];
  syncs: number[];
  incoming: number[];
  seen: Record<string, { inDocument: number; painted: number }>;
  /** [ms since the epoch, "> command" | "< command" | a moment of the probe], in time order. */
  trace: [number, string][];
}

/** Takes the page offline (its sockets closed, new ones to a closed port) or lets it connect. */
export const HOLD = `
const p = window.__delivery;
p.hold = arguments[0];
if (p.hold) for (const socket of p.sockets) socket.close();`;

/**
 * In the page: moves the message list by one pixel per frame, `frames` times, back and forth
 * around its middle, so that every frame repaints the list; answers, when the last frame is
 * done, whether the list could move at all (it holds more lines than it shows).
 */
export const WIGGLE = `
const [frames, done] = arguments;
const list = document.querySelector('[role=log][aria-label=Messages]');
const movable = list.scrollHeight - list.clientHeight > 2;
list.scrollTop = Math.floor((list.scrollHeight - list.clientHeight) / 2);
let left = frames;
const step = () => {
  if (left === 0) { setTimeout(() => done(movable), 0); return; }
  list.scrollTop += left % 2 === 0 ? 1 : -1;
  left -= 1;
  requestAnimationFrame(step);
};
requestAnimationFrame(step);`;

/** In the page: waits `frames` animation frames without changing anything. */
export const IDLE_FRAMES = `
const [frames, done] = arguments;
let left = frames;
const step = () => { if (left-- === 0) { setTimeout(() => done(null), 0); return; } requestAnimationFrame(step); };
requestAnimationFrame(step);`;

/** In the page: a style sheet added to (or, with null, removed from) the document. */
export const EXTRA_STYLE = `
const [css] = arguments;
document.getElementById('delivery-bench-style')?.remove();
if (css !== null) {
  const style = document.createElement('style');
  style.id = 'delivery-bench-style';
  style.textContent = css;
  document.head.appendChild(style);
}`;
