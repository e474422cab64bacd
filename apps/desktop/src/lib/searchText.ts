// The dictionary search text: what is sent to the search, and how it is quoted back on screen.
// Counted in code points, so a cut never splits a character in two.

/** Longer than any headword, inflection or reading; a longer paste would only cost the search
 *  time (a 10,000-character paste took seconds) and can match nothing more. */
export const maxQueryLength = 100;

/** Characters of the query quoted in the no-results line, which keeps it to one line. */
export const maxQuotedLength = 32;

function cut(text: string, length: number): string {
  const characters = Array.from(text);
  return characters.length <= length ? text : characters.slice(0, length).join("");
}

/** The text as it is searched for: without surrounding blanks (an exact match must stay exact),
 *  and at most `maxQueryLength` characters. */
export function searchQuery(text: string): string {
  return cut(text.trim(), maxQueryLength).trim();
}

/** The query as the no-results line quotes it: shortened with an ellipsis, line breaks as blanks. */
export function quotedQuery(q: string): string {
  const line = q.replace(/\s+/g, " ");
  const short = cut(line, maxQuotedLength);
  return short === line ? line : `${short}…`;
}
