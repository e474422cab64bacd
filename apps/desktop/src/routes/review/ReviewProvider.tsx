// The review session of one visit to "/review": created on mount, fed every refetch of the review
// queue, paused while the window is out of focus, and grading through `grade_card`.
import type { QueryClient } from "@tanstack/query-core";
import { createContext, type ComponentChildren } from "preact";
import { useContext, useEffect, useState, useSyncExternalStore } from "preact/compat";
import { shell } from "../../bridge/contract";
import { api } from "../../lib/api";
import { queries, refreshAll } from "../../lib/queries";
import type { ZariCard } from "../../lib/records";
import { useQuery, useQueryClient } from "../../lib/useQuery";
import { createReviewSession, type Grader, type ReviewSession, type ReviewState } from "../../review/session";

const int32Max = 2 ** 31 - 1;

/** The program decodes a duration as a signed 32-bit number; a grade must never fail on it. */
export function durationForProgram(durationMs: number): number {
  if (!Number.isFinite(durationMs)) return durationMs > 0 ? int32Max : 0;
  return Math.min(int32Max, Math.max(0, Math.round(durationMs)));
}

export function programGrader(queryClient: QueryClient): Grader {
  return {
    async grade(cardId, correct, { durationMs, mode }) {
      const graded = await api.gradeCard(cardId, correct, {
        duration_ms: durationForProgram(durationMs),
        mode,
      });
      void refreshAll(queryClient);
      return graded;
    },
  };
}

const ReviewContext = createContext<ReviewSession<ZariCard> | null>(null);

export function useReview(): ReviewSession<ZariCard> {
  const session = useContext(ReviewContext);
  if (!session) throw new Error("useReview must be used within ReviewProvider");
  return session;
}

export function useReviewState(): ReviewState<ZariCard> {
  const session = useReview();
  return useSyncExternalStore(session.subscribe, session.getSnapshot);
}

export function ReviewProvider(props: { children: ComponentChildren }) {
  const queryClient = useQueryClient();
  const [session] = useState(() => createReviewSession<ZariCard>(programGrader(queryClient)));
  const queue = useQuery(queries.listCardsForReview());
  if (queue.isError) throw queue.error;

  useEffect(() => {
    if (queue.data) session.send({ type: "LOAD", cards: queue.data.cards, pace: queue.data.pace });
    // Every refetch reloads, even one whose reply is unchanged.
  }, [session, queue.data, queue.dataUpdatedAt]);

  useEffect(
    () =>
      shell().window.onFocusChanged((focused) =>
        session.send(focused ? { type: "RESUME", reason: "hidden" } : { type: "PAUSE", reason: "hidden" }),
      ),
    [session],
  );

  return <ReviewContext.Provider value={session}>{props.children}</ReviewContext.Provider>;
}
