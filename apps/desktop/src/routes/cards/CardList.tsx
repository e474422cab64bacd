// The card list ("/cards"): a throttled search field over the paged list of the user's cards, the
// child route beside it. The next page is asked for when the fifth card from the end comes fully
// into view, so scrolling never waits at the bottom. Only the rows near the visible part are
// drawn, in a window that moves by several rows at a time, so a list of thousands of cards
// scrolls as lightly as a short one.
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
import { CloseIcon, SearchIcon, StatusIcon } from "../../components/icons";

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

/** A card's link. Its props are the card's own, so a new page or a moved window leaves every
 *  drawn link as it is; only rows that come into the window are made. */
const CardLink = memo(function CardLink(props: { id: string; headword: string; status: CardStatus; lang: string }) {
  return (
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
  );
});

/** Rows drawn beyond each edge of the visible part, so fast scrolling never shows a gap. */
const overscanRows = 12;
/** The window of drawn rows moves only when fewer rows than this are left beyond a visible edge,
 *  so most scrolled frames draw nothing new. */
const minimumLead = 4;

interface RowWindow {
  first: number;
  last: number;
  rowHeight: number;
}

/** The rows to draw for a visible part, kept from `last` while it still covers the visible rows
 *  with `minimumLead` to spare on each side that has more rows. */
export function rowWindow(last: RowWindow, top: number, height: number, rowHeight: number, count: number): RowWindow {
  const visibleFirst = Math.max(0, Math.floor(top / rowHeight));
  const visibleLast = Math.min(count, Math.ceil((top + height) / rowHeight));
  const leadBefore = Math.min(minimumLead, visibleFirst);
  const leadAfter = Math.min(minimumLead, count - visibleLast);
  const covered =
    last.rowHeight === rowHeight &&
    last.first <= visibleFirst - leadBefore &&
    last.last >= visibleLast + leadAfter &&
    last.last <= count;
  if (covered) return last;
  return {
    first: Math.max(0, visibleFirst - overscanRows),
    last: Math.min(count, visibleLast + overscanRows),
    rowHeight,
  };
}

/** The window of rows to draw in a scrolled list of `count` rows of one height. Scrolling reads
 *  only the scroll offset, once per frame; the row height (which follows the text size) is read
 *  when the list or its rows change size, never right after drawing, when it would force a layout. */
function useRowWindow(
  scroller: { current: HTMLElement | null },
  items: { current: HTMLElement | null },
  count: number,
): RowWindow {
  // The first rows are drawn at once; the first frame measures them.
  const [range, setRange] = useState<RowWindow>({ first: 0, last: 2 * overscanRows, rowHeight: 32 });
  const counted = useRef(count);
  counted.current = count;
  const place = useRef<() => void>(() => undefined);
  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let frame = 0;
    let height = element.clientHeight;
    let rowHeight = 32;
    const measureRows = () => {
      height = element.clientHeight;
      rowHeight = items.current?.querySelector("li")?.getBoundingClientRect().height || rowHeight;
    };
    const update = () => {
      frame = 0;
      setRange((last) => rowWindow(last, element.scrollTop, height, rowHeight, counted.current));
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(update);
    };
    place.current = onScroll;
    const resize = new ResizeObserver(() => {
      measureRows();
      onScroll();
    });
    resize.observe(element);
    if (items.current) resize.observe(items.current);
    element.addEventListener("scroll", onScroll, { passive: true });
    measureRows();
    update();
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      place.current = () => undefined;
      resize.disconnect();
      element.removeEventListener("scroll", onScroll);
    };
  }, [scroller, items]);
  // A new page or a new search changes the count: the window follows in the next frame.
  useEffect(() => place.current(), [count]);
  return range;
}

function CardList(props: { q: string }) {
  // One options object per search: the observer takes new options only when the search changes,
  // not on every scrolled frame.
  const options = useMemo(
    () => ({
      ...queries.paginateCards(props.q),
      placeholderData: keepPreviousData,
      // Rows compare by id, headword and status; comparing every loaded card deeply on each new
      // page would cost a long list a frame per page.
      structuralSharing: false,
    }),
    [props.q],
  );
  const list = useInfiniteQuery(options);
  const cards = useMemo(
    () => list.data?.pages.flatMap((page) => page.entries) ?? [],
    [list.data],
  );
  const scroller = useRef<HTMLDivElement>(null);
  const items = useRef<HTMLUListElement>(null);
  const { first, last: windowLast, rowHeight } = useRowWindow(scroller, items, cards.length);
  // Until the window has followed a shorter list, draw only the rows there are.
  const last = Math.min(windowLast, cards.length);
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = list;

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
          <li
            key={card.id}
            data-index={first + at}
            aria-posinset={first + at + 1}
            aria-setsize={cards.length}
            class="h-8"
          >
            <CardLink id={card.id} headword={card.headword} status={card.status} lang={card.lang} />
          </li>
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
