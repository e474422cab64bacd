// The title bar over every screen of the application layout: the window's drag area with back and
// forward, the review badge, the links to the cards and the settings, the text-size buttons and
// the dictionary search field; it registers the layout's shortcuts.
import { Link, useNavigate, useRouter, useRouterState } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "preact/compat";
import { shell } from "../bridge/contract";
import { useMessages } from "../i18n/messages";
import { canGoBack, canGoForward, useHistoryTrack } from "../lib/history";
import { queries } from "../lib/queries";
import { rememberedCardStore } from "../lib/rememberedCard";
import { searchQuery } from "../lib/searchText";
import { shortcutLabel, useShortcut } from "../lib/shortcuts";
import { useStore } from "../lib/store";
import { useQuery } from "../lib/useQuery";
import { planSession } from "../review/session";
import { setLocalSetting, settingsStore, stepTextSize, type TextSize } from "../settings/store";
import { CardsIcon, ChevronLeftIcon, ChevronRightIcon, ReviewIcon, SearchIcon, SettingsIcon } from "./icons";
import { Button, Kbd, Tip } from "./ui";

export const searchFieldId = "titlebar-search";

/** Puts the focus in the title-bar search field and selects its text. */
export function focusSearchField(): void {
  const field = document.getElementById(searchFieldId);
  if (field instanceof HTMLInputElement) {
    field.focus();
    field.select();
  }
}

const macPadding: Record<TextSize, string> = { xs: "6rem", sm: "5.5rem", base: "5rem", lg: "4.5rem", xl: "4rem" };
/** Here the window's minimise, maximise and close buttons sit over the bar's right end, this wide. */
const windowButtonsWidth = "104px";

function KeyTip(props: { label: string; keys: string[] }) {
  return (
    <>
      <span>{props.label}</span>
      <span class="ml-1 inline-flex items-center gap-0.5 opacity-80">
        {props.keys.map((key, at) => (
          <span key={at}>{key}</span>
        ))}
      </span>
    </>
  );
}

function History() {
  const { t } = useMessages();
  const router = useRouter();
  const track = useHistoryTrack();
  const back = canGoBack(track);
  const forward = canGoForward(track);
  const modifier = shell().platform === "macos" ? "⌘" : "Ctrl";
  useShortcut("[", (event) => {
    event.preventDefault();
    if (back) router.history.back();
  }, { requireMeta: true });
  useShortcut("]", (event) => {
    event.preventDefault();
    if (forward) router.history.forward();
  }, { requireMeta: true });
  return (
    <div class="flex items-center">
      <Tip text={<KeyTip label={t("common.titlebar.backInHistory")} keys={[modifier, "+", "["]} />}>
        <Button variant="ghost" size="icon" aria-label={t("common.titlebar.back")} disabled={!back} onClick={() => router.history.back()}>
          <ChevronLeftIcon />
        </Button>
      </Tip>
      <Tip text={<KeyTip label={t("common.titlebar.forwardInHistory")} keys={[modifier, "+", "]"]} />}>
        <Button variant="ghost" size="icon" aria-label={t("common.titlebar.forward")} disabled={!forward} onClick={() => router.history.forward()}>
          <ChevronRightIcon />
        </Button>
      </Tip>
    </div>
  );
}

const navLink =
  "relative inline-flex h-7 items-center gap-1 rounded-md px-1.5 text-icon transition-colors hover:bg-accent hover:text-icon-active";
const activeLink = "bg-accent text-icon-active";

function Navigation() {
  const { t } = useMessages();
  const navigate = useNavigate();
  const rememberedCard = useStore(rememberedCardStore);
  const { answerMode } = useStore(settingsStore);
  const queue = useQuery(queries.listCardsForReview()).data;
  const minutes = queue ? planSession(queue.cards.length, queue.pace[answerMode]).badgeMinutes : 0;
  const toCards = () =>
    rememberedCard
      ? navigate({ to: "/cards/$cardId", params: { cardId: rememberedCard } })
      : navigate({ to: "/cards" });
  useShortcut("1", (event) => {
    event.preventDefault();
    void navigate({ to: "/review" });
  }, { requireMeta: true });
  useShortcut("2", (event) => {
    event.preventDefault();
    void toCards();
  }, { requireMeta: true });
  useShortcut("3", (event) => {
    event.preventDefault();
    void navigate({ to: "/settings" });
  }, { requireMeta: true });
  return (
    <nav class="flex items-center gap-0.5" aria-label={t("common.titlebar.navigation")}>
      <Link to="/review" className={navLink} activeProps={{ className: activeLink, "aria-current": "page" }}>
        <ReviewIcon />
        <span class="sr-only">{t("common.titlebar.review")}</span>
        {minutes > 0 && (
          <span data-part="review-badge" class="rounded-full bg-primary px-1.5 text-[0.7rem] leading-4 font-semibold text-primary-foreground tabular-nums">
            {t("common.titlebar.minutesShort", { minutes })}
          </span>
        )}
      </Link>
      {rememberedCard ? (
        <Link
          to="/cards/$cardId"
          params={{ cardId: rememberedCard }}
          className={navLink}
          activeOptions={{ includeSearch: false }}
          activeProps={{ className: activeLink, "aria-current": "page" }}
          aria-label={t("common.titlebar.flashcards")}
        >
          <CardsIcon />
        </Link>
      ) : (
        <Link to="/cards" className={navLink} activeProps={{ className: activeLink, "aria-current": "page" }} aria-label={t("common.titlebar.flashcards")}>
          <CardsIcon />
        </Link>
      )}
      <Link to="/settings" className={navLink} activeProps={{ className: activeLink, "aria-current": "page" }} aria-label={t("common.titlebar.settings")}>
        <SettingsIcon />
      </Link>
    </nav>
  );
}

function TextSizeButtons() {
  const { t } = useMessages();
  const { textSize } = useStore(settingsStore);
  const step = (direction: 1 | -1) => setLocalSetting("textSize", stepTextSize(textSize, direction));
  return (
    <div class="flex items-center" data-part="text-size">
      <Button variant="ghost" size="icon" aria-label={t("common.titlebar.decreaseFont")} disabled={textSize === "xs"} onClick={() => step(-1)}>
        <span aria-hidden="true" class="text-[0.7rem] font-semibold">A</span>
      </Button>
      <span aria-hidden="true" class="mx-0.5 h-4 w-px bg-border-strong" />
      <Button variant="ghost" size="icon" aria-label={t("common.titlebar.increaseFont")} disabled={textSize === "xl"} onClick={() => step(1)}>
        <span aria-hidden="true" class="text-base font-semibold">A</span>
      </Button>
    </div>
  );
}

function SearchForm() {
  const { t } = useMessages();
  const navigate = useNavigate();
  const urlQuery = useRouterState({
    select: (state) => {
      const q = (state.location.search as { q?: unknown }).q;
      return state.location.pathname.startsWith("/dict/") && typeof q === "string" ? q : null;
    },
  });
  const [text, setText] = useState(urlQuery ?? "");
  const composing = useRef(false);
  useEffect(() => {
    if (urlQuery !== null) setText(urlQuery);
  }, [urlQuery]);
  useShortcut("f", (event) => {
    event.preventDefault();
    focusSearchField();
  }, { requireMeta: true });
  const platform = shell().platform;
  return (
    <form
      role="search"
      class="relative flex items-center"
      onSubmit={(event) => {
        event.preventDefault();
        if (composing.current) return;
        const lang = settingsStore.get().lang;
        const q = searchQuery(text);
        void navigate({ to: "/dict/$lang", params: { lang }, search: q === "" ? {} : { q } });
      }}
    >
      <SearchIcon class="pointer-events-none absolute left-2 text-icon" size={14} />
      <input
        id={searchFieldId}
        name="q"
        type="search"
        autocomplete="off"
        spellcheck={false}
        aria-label={t("common.searchForm.placeholder")}
        placeholder={t("common.searchForm.placeholder")}
        value={text}
        onInput={(event) => setText(event.currentTarget.value)}
        onCompositionStart={() => (composing.current = true)}
        onCompositionEnd={() => (composing.current = false)}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === "Enter" && (event.isComposing || composing.current || event.keyCode === 229)) {
            event.preventDefault();
          }
        }}
        class="h-7 w-52 rounded-md border border-input bg-surface-1 pr-16 pl-7 text-sm text-foreground placeholder:text-muted-foreground focus:border-ring focus:bg-background focus:outline-none [&::-webkit-search-cancel-button]:hidden"
      />
      <span class="pointer-events-none absolute right-1.5">
        <Kbd>{shortcutLabel("F", platform)}</Kbd>
      </span>
    </form>
  );
}

export function TitleBar() {
  const { textSize } = useStore(settingsStore);
  const mac = shell().platform === "macos";
  return (
    <header
      data-drag-region
      data-part="titlebar"
      class="flex h-11 shrink-0 items-center gap-2 border-b border-border bg-surface-1 px-3"
      style={mac ? { paddingLeft: macPadding[textSize] } : { paddingRight: windowButtonsWidth }}
    >
      <History />
      <span aria-hidden="true" class="h-4 w-px bg-border-strong" />
      <Navigation />
      <div class="flex-1 self-stretch" />
      <TextSizeButtons />
      <SearchForm />
    </header>
  );
}
