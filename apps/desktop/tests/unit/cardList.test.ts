import { describe, expect, test } from "vitest";
import { rowWindow } from "../../src/routes/cards/CardList";

const row = 32;
const height = 600;

describe("card list window", () => {
  test("scrolled anywhere, every visible row is drawn, and the window moves only now and then", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    let count = 50;
    let range = { first: 0, last: 24, rowHeight: row };
    let top = 0;
    let moves = 0;
    for (let step = 0; step < 2000; step++) {
      // Mostly wheel steps either way, sometimes a jump, sometimes a new page at the end.
      const roll = random();
      if (roll < 0.05) top = random() * count * row;
      else top += (random() - 0.3) * 400;
      if (roll > 0.97 && count < 5000) count += 50;
      top = Math.min(Math.max(0, top), Math.max(0, count * row - height));
      const next = rowWindow(range, top, height, row, count);
      if (next !== range) moves++;
      range = next;
      const visibleFirst = Math.floor(top / row);
      const visibleLast = Math.min(count, Math.ceil((top + height) / row));
      expect(range.first).toBeLessThanOrEqual(visibleFirst);
      expect(range.last).toBeGreaterThanOrEqual(visibleLast);
      expect(range.last).toBeLessThanOrEqual(count);
      // At most the rows of a full view and twelve each side.
      expect(range.last - range.first).toBeLessThanOrEqual(Math.ceil(height / row) + 1 + 24);
    }
    expect(moves).toBeLessThan(1000);
  });

  test.each([
    ["a shorter list (a new search)", { first: 80, last: 124, rowHeight: row }, row, 10, { first: 0, last: 10 }],
    ["a new row height (the text size)", { first: 0, last: 24, rowHeight: row }, 40, 100, { first: 0, last: 27 }],
  ])("%s moves the window", (_case, last, rowHeight, count, expected) => {
    expect(rowWindow(last, 0, height, rowHeight, count)).toMatchObject(expected);
  });

  // 600 / 32 shows 18.75 rows: row 18 is partly in view at the bottom, and at a top of 9.5 rows
  // row 9 is partly in view at the top. A window one row short of the lead beyond a partly shown
  // row must move.
  test.each([
    ["the last row partly shown", { first: 0, last: 22, rowHeight: row }, 0, { first: 0, last: 31 }],
    ["the first row partly shown", { first: 6, last: 60, rowHeight: row }, 9.5 * row, { first: 0, last: 41 }],
  ])("%s counts as visible", (_case, last, top, expected) => {
    expect(rowWindow(last, top, height, row, 100)).toMatchObject(expected);
  });
});
