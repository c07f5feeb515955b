// The hold policy of the sync pages, without a session: how the decisions of a page's envelopes
// stop it or not, count their holds, and where the page leaves the cursor and the paging.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../contract/serverContract';
import { applyDecision, type Decision, HELD, PARKED, PASSED_OVER, STORED, UNTRIED } from './arrivingEnvelopes/decision';
import { atSecond, envelopeId, testEnvelope } from '../testing/envelopes';
import { cursorFor } from './syncCursor';
import { HOLD_LIMIT, pageEnd, SyncHolds } from './syncHolds';

const id = envelopeId;
const SERVER_CURSOR = 'server-cursor';
const cursorOf = (n: number) => cursorFor(atSecond(n), id(n));
const positionOf = (n: number) => ({ serverTs: Date.parse(atSecond(n)), id: id(n) });

/** Decides a page of envelopes 1…n with the decisions given, in order, as a run does: until one stops it. */
function decidePage(holds: SyncHolds, decisions: readonly Decision[]) {
  const envelopes = decisions.map((_, i) => testEnvelope(i + 1));
  const page = holds.page();
  const reached: number[] = [];
  for (const [i, decision] of decisions.entries()) {
    reached.push(i + 1);
    if (!applyDecision(envelopes[i] as Envelope, decision, page)) break;
  }
  return { reached, end: pageEnd(envelopes, page, SERVER_CURSOR) };
}

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('one sync page', () => {
  it.each<[string, Decision[], number[], ReturnType<typeof pageEnd>]>([
    [
      'every envelope passes: the cursor moves past the last, the next page reads from there',
      [STORED, PASSED_OVER, { kind: 'undecryptable', reason: 'bad' }],
      [1, 2, 3],
      { cursor: cursorOf(3), ceiling: null, retry: false, nextFrom: cursorOf(3) },
    ],
    [
      'a held envelope stops the page: the cursor stays before it, the page is asked again',
      [STORED, HELD, STORED],
      [1, 2],
      { cursor: cursorOf(1), ceiling: positionOf(2), retry: true, nextFrom: cursorOf(1) },
    ],
    [
      'an untried envelope stops the page as a held one does',
      [UNTRIED, STORED],
      [1],
      { cursor: null, ceiling: positionOf(1), retry: true, nextFrom: SERVER_CURSOR },
    ],
    [
      'a parked envelope keeps the cursor but not the envelopes after it; the paging goes on from the server cursor',
      [STORED, PARKED, STORED],
      [1, 2, 3],
      { cursor: cursorOf(1), ceiling: positionOf(2), retry: true, nextFrom: SERVER_CURSOR },
    ],
  ])('%s', (_case, decisions, reached, end) => {
    const result = decidePage(new SyncHolds(), decisions);
    expect(result.reached).toEqual(reached);
    expect(result.end).toEqual(end);
  });

  it('an empty page leaves no cursor and reads the next page from the server cursor', () => {
    expect(decidePage(new SyncHolds(), []).end).toEqual({ cursor: null, ceiling: null, retry: false, nextFrom: SERVER_CURSOR });
  });
});

describe('holds across pages', () => {
  it(`holds an envelope ${String(HOLD_LIMIT - 1)} times, then passes it on its last try`, () => {
    const holds = new SyncHolds();
    for (let page = 1; page < HOLD_LIMIT; page++) {
      expect(holds.isLastTry(id(1))).toBe(false);
      expect(decidePage(holds, [HELD, STORED]).reached).toEqual([1]);
    }
    expect(holds.isLastTry(id(1))).toBe(true);
    const last = decidePage(holds, [HELD, STORED]);
    expect(last.reached).toEqual([1, 2]);
    expect(last.end).toEqual({ cursor: cursorOf(2), ceiling: null, retry: false, nextFrom: cursorOf(2) });
    // its count is gone with it
    expect(holds.isLastTry(id(1))).toBe(false);
  });

  it('an envelope that passes forgets its holds', () => {
    const holds = new SyncHolds();
    decidePage(holds, [HELD]);
    decidePage(holds, [HELD]);
    decidePage(holds, [STORED]);
    decidePage(holds, [HELD]);
    expect(holds.isLastTry(id(1))).toBe(false);
  });

  it('a parked envelope asks for the page again only while it has tries left, and stays parked', () => {
    const holds = new SyncHolds();
    for (let page = 1; page < HOLD_LIMIT; page++) expect(decidePage(holds, [PARKED]).end.retry).toBe(true);
    const spent = decidePage(holds, [PARKED]).end;
    expect(spent).toEqual({ cursor: null, ceiling: positionOf(1), retry: false, nextFrom: SERVER_CURSOR });
    expect(holds.hasParked()).toBe(true);
  });

  it('a sender key gives the parked envelopes all their tries again; a parked envelope that passes is no longer parked', () => {
    const holds = new SyncHolds();
    expect(holds.unparkTries()).toBe(false);
    for (let page = 1; page < HOLD_LIMIT; page++) decidePage(holds, [PARKED]);
    expect(holds.isLastTry(id(1))).toBe(true);
    expect(holds.unparkTries()).toBe(true);
    expect(holds.isLastTry(id(1))).toBe(false);
    decidePage(holds, [STORED]);
    expect(holds.hasParked()).toBe(false);
  });

  it('forgets every hold when cleared', () => {
    const holds = new SyncHolds();
    for (let page = 1; page < HOLD_LIMIT; page++) decidePage(holds, [HELD]);
    holds.park(id(2));
    holds.clear();
    expect([holds.isLastTry(id(1)), holds.hasParked()]).toEqual([false, false]);
  });
});
