// The card list ("/cards"): a throttled search field over the paged list of the user's cards, the
// child route beside it. The next page is asked for when the fifth card from the end comes fully
// into view, so scrolling never waits at the bottom. Only the rows near the visible part are
// drawn, so a list of thousands of cards scrolls as lightly as a short one.
import { keepPreviousData } from "@tanstack/query-core";
import { Link, Outlet } from "@tanstack/react-router";
import { throttle } from "es-toolkit";
import { memo, useEffect, useMemo, useRef, useState } from "preact/compat";
import { useMessages } from "../../i18n/messages";
import { queries } from "../../lib/queries";
import type { CardStatus } from "../../lib/records";
import { useShortcut } from "../../lib/shortcuts";
import { useInfiniteQuery } from "../../lib/useQuery";
import { button } from "./Dialog";
import { CloseIcon, SearchIcon, StatusIcon } from "./icons";

export const searchThrottleMs = 200;
/** How far from the end of the list the card is whose full view asks for the next page. */
export const pagingLead = 5;

export function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  return element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement;
}

function CardSearch(props: { onSearch: (q: string) => void }) {
  const { t } = useMessages();
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const { onSearch } = props;
  // The first change applies at once, then at most one per interval; the last always applies.
  const throttled = useMemo(() => throttle(onSearch, searchThrottleMs), [onSearch]);
  useEffect(() => () => throttled.cancel(), [throttled]);
  useShortcut("/", (event) => {
    if (isTextEntry(document.activeElement)) return;
    event.preventDefault();
    field.current?.focus();
  });
  return (
    <form role="search" class="relative p-3" onSubmit={(event) => event.preventDefault()}>
      <SearchIcon class="pointer-events-none absolute top-1/2 left-5.5 -translate-y-1/2 text-icon" />
      <input
        ref={field}
        name="q"
        type="search"
        autocomplete="off"
        aria-label={t("cards.searchForm.placeholder")}
        placeholder={t("cards.searchForm.placeholder")}
        value={text}
        onInput={(event) => {
          const value = event.currentTarget.value;
          setText(value);
          throttled(value);
        }}
        class="h-9 w-full rounded-md border border-input bg-surface-1 pr-9 pl-8 text-sm outline-none placeholder:text-placeholder focus:border-ring focus:ring-2 focus:ring-ring/30 [&::-webkit-search-cancel-button]:hidden"
      />
      {text !== "" && (
        <button
          type="button"
          aria-label={t("cards.searchForm.clear")}
          class={`${button("ghostIcon")} absolute top-1/2 right-4 size-7 -translate-y-1/2`}
          onClick={() => {
            throttled.cancel();
            setText("");
            onSearch("");
            field.current?.focus();
          }}
        >
          <CloseIcon size={14} />
        </button>
      )}
    </form>
  );
}

const CardRow = memo(function CardRow(props: {
  id: string;
  headword: string;
  status: CardStatus;
  lang: string;
  index: number;
  count: number;
}) {
  return (
    <li data-index={props.index} aria-posinset={props.index + 1} aria-setsize={props.count} class="h-8">
      <Link
        to="/cards/$cardId"
        params={{ cardId: props.id }}
        className="flex h-full items-center gap-2.5 rounded-md px-3 text-sm text-foreground hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring"
        activeProps={{ className: "bg-soft text-soft-foreground", "aria-current": "page" }}
      >
        <StatusIcon status={props.status} class="shrink-0 text-icon" />
        <span class="truncate" lang={props.lang === "jpn" ? "ja" : undefined}>
          {props.headword}
        </span>
      </Link>
    </li>
  );
});

/** Rows drawn beyond each edge of the visible part, so fast scrolling never shows a gap. */
const overscanRows = 12;

/** The visible part of a scrolled list and the height of its rows, read when it scrolls or
 *  changes size (and so when the text size changes the rows), never right after drawing, when
 *  reading the layout would force it. */
function useViewport(scroller: { current: HTMLElement | null }, items: { current: HTMLElement | null }) {
  const [view, setView] = useState({ top: 0, height: 0, rowHeight: 32 });
  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const row = items.current?.querySelector("li")?.getBoundingClientRect().height;
      setView((last) => {
        const next = { top: element.scrollTop, height: element.clientHeight, rowHeight: row || last.rowHeight };
        const same = next.top === last.top && next.height === last.height && next.rowHeight === last.rowHeight;
        return same ? last : next;
      });
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const resize = new ResizeObserver(onScroll);
    resize.observe(element);
    if (items.current) resize.observe(items.current);
    element.addEventListener("scroll", onScroll, { passive: true });
    measure();
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      resize.disconnect();
      element.removeEventListener("scroll", onScroll);
    };
  }, [scroller, items]);
  return view;
}

function CardList(props: { q: string }) {
  const list = useInfiniteQuery({
    ...queries.paginateCards(props.q),
    placeholderData: keepPreviousData,
    // Rows compare by id, headword and status; comparing every loaded card deeply on each new
    // page would cost a long list a frame per page.
    structuralSharing: false,
  });
  const cards = useMemo(
    () => list.data?.pages.flatMap((page) => page.entries) ?? [],
    [list.data],
  );
  const scroller = useRef<HTMLDivElement>(null);
  const items = useRef<HTMLUListElement>(null);
  // Rows have one height, which follows the text size; it is measured from a drawn row.
  const view = useViewport(scroller, items);
  const rowHeight = view.rowHeight;
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = list;

  const first = Math.max(0, Math.floor(view.top / rowHeight) - overscanRows);
  const last = Math.min(cards.length, Math.ceil((view.top + view.height) / rowHeight) + overscanRows);

  useEffect(() => {
    const target = items.current?.querySelector(`li[data-index="${cards.length - pagingLead}"]`);
    if (!target || !hasNextPage || isFetchingNextPage) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.intersectionRatio >= 1)) {
          observer.disconnect();
          void fetchNextPage();
        }
      },
      { root: scroller.current, threshold: 1 },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [cards.length, first, last, hasNextPage, isFetchingNextPage, fetchNextPage]);

  // Only the rows near the visible part are drawn; padding stands in for the others.
  return (
    <div ref={scroller} data-part="card-list" class="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
      <ul
        ref={items}
        data-count={cards.length}
        class="flex flex-col"
        style={{ paddingTop: first * rowHeight, paddingBottom: (cards.length - last) * rowHeight }}
      >
        {cards.slice(first, last).map((card, at) => (
          <CardRow
            key={card.id}
            id={card.id}
            headword={card.headword}
            status={card.status}
            lang={card.lang}
            index={first + at}
            count={cards.length}
          />
        ))}
      </ul>
    </div>
  );
}

export function CardsScreen() {
  const [q, setQ] = useState("");
  return (
    <main data-screen="cards" class="flex min-h-0 flex-1">
      <div class="flex w-64 shrink-0 flex-col border-r border-border bg-surface-1">
        <CardSearch onSearch={setQ} />
        <CardList q={q} />
      </div>
      <div class="flex min-h-0 min-w-0 flex-1 flex-col">
        <Outlet />
      </div>
    </main>
  );
}
