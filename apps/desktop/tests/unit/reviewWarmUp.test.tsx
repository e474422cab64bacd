// The review's warm-up of the first answer side: drawn once while the question is read, and
// nothing of it stays in the page, calls a command or is seen by a later task.
import { QueryClient } from "@tanstack/query-core";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, test, vi } from "vitest";
import { installFakeShell } from "../../src/bridge/fake";
import { QueryClientContext } from "../../src/lib/useQuery";
import { AnswerSideWarmUp } from "../../src/routes/review/parts";
import { ReviewProvider } from "../../src/routes/review/ReviewProvider";

afterEach(() => {
  vi.useRealTimers();
});

test("the answer side is drawn once and leaves nothing in the page", async () => {
  vi.useFakeTimers();
  const fake = installFakeShell({ reviewDeck: { due: 1 } });
  const card = fake.state.cards[0]!;
  expect(card.original_sentence).not.toBeNull();
  const root = document.createElement("div");
  document.body.append(root);
  const drawn: Element[] = [];
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof Element && node.matches('[data-part="answer"]')) drawn.push(node);
      }
    }
  });
  observer.observe(document.body, { childList: true, subtree: true });
  await act(() =>
    render(
      <QueryClientContext.Provider value={new QueryClient()}>
        <ReviewProvider>
          <AnswerSideWarmUp card={card} />
        </ReviewProvider>
      </QueryClientContext.Provider>,
      root,
    ),
  );
  expect(drawn).toHaveLength(0);
  const commands = fake.calls.length;

  for (let step = 0; step < 5; step++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
  }
  expect(drawn).toHaveLength(1);
  expect(drawn[0]?.textContent).toContain(card.original_sentence);
  expect([...document.body.children]).toEqual([root]);
  expect(root.innerHTML).toBe("");
  expect(document.querySelector('[data-part="answer"]')).toBeNull();
  expect(fake.calls.length).toBe(commands);

  observer.disconnect();
  render(null, root);
  root.remove();
});
