import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { OrderedIds } from "../src/ids.js";
import { isUuid } from "../src/validation.js";

describe("envelope ids", () => {
  it("grow in plain text order within one millisecond, past the counter's end, and across time", () => {
    const ids = new OrderedIds();
    const times = [...Array<number>(5000).fill(1_700_000_000_000), 1_700_000_000_001, 1_699_999_999_999];
    const made = times.map((t) => ids.next(t));
    for (const id of made) assert.ok(isUuid(id), id);
    for (let i = 1; i < made.length; i++) assert.ok((made[i - 1] ?? "") < (made[i] ?? ""), `id ${i} sorts after id ${i - 1}`);
  });
});
