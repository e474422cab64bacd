import { describe, expect, test } from "vitest";
import { maxQueryLength, maxQuotedLength, quotedQuery, searchQuery } from "../../src/lib/searchText";

describe("search text", () => {
  test.each([
    ["  dog \n", "dog"],
    ["x".repeat(10_000), "x".repeat(maxQueryLength)],
    // A cut between the halves of a character would send half a character.
    ["😀".repeat(maxQueryLength + 5), "😀".repeat(maxQueryLength)],
    [`${"a".repeat(maxQueryLength - 1)} tail`, "a".repeat(maxQueryLength - 1)],
  ])("the query searched for %#", (typed, sent) => {
    expect(searchQuery(typed)).toBe(sent);
  });

  test.each([
    ["dog", "dog"],
    ["two\nlines", "two lines"],
    ["猫".repeat(maxQuotedLength + 1), `${"猫".repeat(maxQuotedLength)}…`],
    ["😀".repeat(maxQuotedLength + 1), `${"😀".repeat(maxQuotedLength)}…`],
  ])("the query quoted back %#", (q, shown) => {
    expect(quotedQuery(q)).toBe(shown);
  });
});
