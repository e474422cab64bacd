// An in-page fake of the window shell and the program behind it, for tests and for running the
// interface in a plain browser. It answers every command with replies of the program's forms from
// a small in-memory state, keeps a log of the calls, can be told to fail or delay a command, and
// emits events on demand. Installed as `window.__nemlo`, with its controls on `window.__nemloFake`.
import type {
  CommandArgs,
  CommandName,
  CommandReply,
  EventName,
  Events,
  MenuItem,
  NemloShell,
  UpdateInfo,
} from "./contract";
import type {
  DictionarySyncStatus,
  Page,
  ZariAccount,
  ZariCard,
  ZariDictionary,
  ZariEntry,
  ZariSetting,
} from "../lib/records";
import { cardFor, dictionary, reviewDeckCards, sampleAccount, sampleEntries, type ReviewDeck } from "./fixtures";

export interface FakeState {
  dictionaries: ZariDictionary[];
  account: ZariAccount | null;
  entries: ZariEntry[];
  cards: ZariCard[];
  settings: ZariSetting[];
  syncStatus: DictionarySyncStatus;
  pace: { flip: number; type: number };
  /** The program's time in milliseconds; null follows the page's clock. */
  clock: number | null;
  /** Every review `grade_card` recorded, in order. */
  reviews: FakeReview[];
}

export interface FakeReview {
  card_id: string;
  correct: boolean;
  duration_ms: number | null;
  mode: string | null;
  reviewed_at: string;
}

export interface FakeOptions {
  platform?: string;
  state?: Partial<FakeState>;
  /** Ids of cards to add, made from the sample entries in turn (target language "jpn"). */
  savedCards?: string[];
  /** Cards with memory states, some due now and some later (added after `savedCards`). */
  reviewDeck?: ReviewDeck;
  /** Commands that reject, with the error text they reject with. */
  failures?: Partial<Record<CommandName, string>>;
  /** Milliseconds to wait before answering a command. */
  delays?: Partial<Record<CommandName, number>>;
  /** What the pop-up menu answers: an item id, or null for a dismissed menu. */
  menuChoice?: string | null;
  update?: UpdateInfo | null;
  updater?: Partial<FakeUpdater>;
  /** The code that `submit_login_code` accepts (signing in as `signInAccount`). */
  loginCode?: string;
  signInAccount?: ZariAccount;
}

/** The scriptable updater: what a check answers, which step fails, and whether a download waits
 *  for `release()` after its first progress event, so a test can see the downloading state. */
export interface FakeUpdater {
  checkError: string | null;
  downloadError: string | null;
  hold: boolean;
  contentLength: number | null;
  chunks: number[];
  checks: number;
  downloads: number;
  restarts: number;
  release(): void;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeControls {
  state: FakeState;
  calls: Call[];
  /** The calls that have answered or failed, in that order, so a test can wait for a late reply. */
  answered: Call[];
  failures: Partial<Record<string, string>>;
  delays: Partial<Record<string, number>>;
  menus: MenuItem[][];
  openedUrls: string[];
  emit<E extends EventName>(event: E, payload: Events[E]): void;
  setFocus(focused: boolean): void;
  callsOf(cmd: string): Call[];
  updater: FakeUpdater;
  /** How many times a press asked the window to follow the pointer. */
  drags: number;
  /** How many times a double click asked the window to maximise or give back its size. */
  maximizeToggles: number;
  /** The themes the page asked the window to paint, in order. */
  themes: string[];
  /** Finishes a browser sign-in as the program does: the account exists, then "login_complete". */
  completeBrowserLogin(account?: ZariAccount): void;
  /** Emits a dictionary-sync status and keeps it as the one `get_dictionary_sync_status` answers. */
  emitSyncStatus(status: DictionarySyncStatus): void;
  /** Sets the program's time (an ISO date or milliseconds); null follows the page's clock again. */
  setClock(at: string | number | null): void;
}

declare global {
  interface Window {
    __nemloFake?: FakeControls;
  }
}

function defaultState(): FakeState {
  return {
    dictionaries: [dictionary(1, "eng", "jpn"), dictionary(2, "eng", "eng")],
    account: null,
    entries: structuredClone(sampleEntries),
    cards: [],
    settings: [],
    syncStatus: {
      provisioned: true,
      phase: "idle",
      downloaded_mb: null,
      total_mb: null,
      error: null,
      error_kind: null,
    },
    pace: { flip: 8, type: 12.5 },
    clock: null,
    reviews: [],
  };
}

const notFound = "Record not found";

function paged<T>(items: T[], page: number | null | undefined, perPage: number | null | undefined): Page<T> {
  const size = perPage ?? 20;
  const number = page ?? 1;
  const start = (number - 1) * size;
  return {
    entries: items.slice(start, start + size),
    next_page: items.length > start + size ? number + 1 : null,
  };
}

type Handlers = { [C in CommandName]: (args: CommandArgs<C>) => CommandReply<C> };

const int32Max = 2 ** 31 - 1;

/** Rejects a grading context as the program's argument decoding does. */
function checkGradeContext(context: unknown): { duration_ms: number | null; mode: string | null } {
  const { duration_ms = null, mode = null } = (context ?? {}) as Record<string, unknown>;
  if (mode !== null && mode !== "flip" && mode !== "type") throw `invalid args: unknown mode ${String(mode)}`;
  if (duration_ms !== null) {
    if (typeof duration_ms !== "number" || !Number.isInteger(duration_ms)) throw "invalid args: duration_ms";
    if (duration_ms < -int32Max - 1 || duration_ms > int32Max) throw "invalid args: duration_ms out of range";
  }
  return { duration_ms: duration_ms as number | null, mode: mode as string | null };
}

/** A small stand-in for the scheduler: right answers grow stability, wrong ones reset it. */
function scheduleAfter(card: ZariCard, correct: boolean, nowMs: number): Partial<ZariCard> {
  const stability = correct ? (card.stability ?? 1) * 2.5 : 0.5;
  const difficulty = Math.min(10, Math.max(1, (card.difficulty ?? 5) + (correct ? -0.5 : 1)));
  return {
    status: "learning",
    stability,
    difficulty,
    last_reviewed_at: new Date(nowMs).toISOString(),
    next_review_at: new Date(nowMs + stability * 86_400_000).toISOString(),
  };
}

function isDue(card: ZariCard, nowMs: number): boolean {
  return card.status === "learning" && card.next_review_at !== null && Date.parse(card.next_review_at) <= nowMs;
}

function handlers(state: FakeState, options: FakeOptions): Handlers {
  const now = () => state.clock ?? Date.now();
  const findCard = (id: string) => {
    const card = state.cards.find((candidate) => candidate.id === id);
    if (!card) throw notFound;
    return card;
  };
  const attach = (found: ZariEntry): ZariEntry => {
    const card = state.cards.find((candidate) => candidate.entry_id === found.id);
    return { ...found, card: card ? { id: card.id, status: card.status } : null };
  };
  const changeCard = (id: string, change: Partial<ZariCard>) => {
    const card = findCard(id);
    Object.assign(card, change, { updated_at: new Date(now()).toISOString(), synced_at: null });
    return card;
  };
  const setting = (kind: ZariSetting["kind"], value: ZariSetting["value"]): ZariSetting => {
    const stored = { kind, value, updated_at: new Date().toISOString() };
    state.settings = [...state.settings.filter((other) => other.kind !== kind), stored].sort(
      (a, b) => a.kind.localeCompare(b.kind),
    );
    return stored;
  };
  return {
    log: () => null,
    open_browser: () => null,
    prepare_update: () => null,
    create_or_update_install: () => null,
    sync_dictionaries: () => null,
    get_dictionary_sync_status: () => state.syncStatus,
    start_browser_login: () => null,
    submit_login_code: ({ code }) => {
      if (options.loginCode === undefined || code !== options.loginCode) throw "invalid sign-in code";
      state.account = options.signInAccount ?? sampleAccount;
      return state.account;
    },
    logout: () => {
      state.account = null;
      return null;
    },
    get_account: () => state.account,
    update_account: (args) => {
      if ("locale" in args && args.locale !== "en" && args.locale !== "ja") throw "invalid value";
      return state.account;
    },
    get_settings: () => state.settings,
    set_setting: ({ kind, value }) => setting(kind, value),
    fetch_and_update_account: () => state.account,
    list_dictionaries: () => state.dictionaries,
    enable_dictionary: ({ langAlpha, langBeta }) => {
      const found = state.dictionaries.find(
        (d) => d.lang_alpha === langAlpha && d.lang_beta === langBeta,
      );
      if (found) return found;
      const added = dictionary(state.dictionaries.length + 1, langAlpha, langBeta);
      state.dictionaries.push(added);
      return added;
    },
    disable_dictionary: ({ langAlpha, langBeta }) => {
      if (state.dictionaries.length === 1) throw "at least one dictionary must stay enabled";
      state.dictionaries = state.dictionaries.filter(
        (d) => d.lang_alpha !== langAlpha || d.lang_beta !== langBeta,
      );
      return null;
    },
    paginate_entries: ({ lang, q }) => {
      const langs = lang.split("-");
      // A prefix of the headword or of a reading finds the entry, as the real search does.
      const matches = state.entries.filter(
        (candidate) =>
          langs.includes(candidate.lang) &&
          (candidate.headword.toLowerCase().startsWith(q.toLowerCase()) ||
            candidate.pronunciations.some((p) => p.reading?.startsWith(q))),
      );
      return paged(matches.map(attach), 1, 20);
    },
    paginate_cards: ({ q, page, perPage }) =>
      paged(
        state.cards.filter((card) => !q || card.headword.startsWith(q)),
        page,
        perPage,
      ),
    list_cards_for_review: () => ({
      cards: state.cards
        .filter((card) => isDue(card, now()))
        .sort((a, b) => Date.parse(a.next_review_at ?? "") - Date.parse(b.next_review_at ?? "")),
      pace: state.pace,
    }),
    show_card: ({ cardId }) => findCard(cardId),
    create_card: ({ entryId, targetLang }) => {
      const source = state.entries.find((candidate) => candidate.id === entryId);
      if (!source) throw notFound;
      const card = cardFor(crypto.randomUUID(), source, targetLang);
      state.cards.unshift(card);
      return card;
    },
    update_card: ({ cardInput }) => changeCard(cardInput.id, { notes: cardInput.notes ?? null }),
    delete_card: ({ cardId }) => {
      findCard(cardId);
      state.cards = state.cards.filter((card) => card.id !== cardId);
      return null;
    },
    delete_card_by_entry_id: ({ entryId }) => {
      state.cards = state.cards.filter((card) => card.entry_id !== entryId);
      return null;
    },
    set_card_status: ({ cardId, status }) => changeCard(cardId, { status }),
    grade_card: ({ cardId, correct, context }) => {
      const { duration_ms, mode } = checkGradeContext(context);
      const card = findCard(cardId);
      const reviewed_at = new Date(now()).toISOString();
      state.reviews.push({ card_id: cardId, correct, duration_ms, mode, reviewed_at });
      return changeCard(cardId, scheduleAfter(card, correct, now()));
    },
    create_feedback_report: () => {
      if (!state.account) throw "unauthenticated";
      return null;
    },
  };
}

export function installFakeShell(options: FakeOptions = window.__nemloFakeOptions ?? {}): FakeControls {
  const state: FakeState = { ...defaultState(), ...structuredClone(options.state ?? {}) };
  (options.savedCards ?? []).forEach((id, at) => {
    const source = sampleEntries[at % sampleEntries.length];
    if (source) state.cards.push(cardFor(id, source, "jpn"));
  });
  if (options.reviewDeck) {
    if (options.reviewDeck.clock) state.clock = Date.parse(options.reviewDeck.clock);
    state.cards.push(...reviewDeckCards(options.reviewDeck, state.clock ?? Date.now()));
  }
  const answer = handlers(state, options) as unknown as Record<string, (args: unknown) => unknown>;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const focusListeners = new Set<(focused: boolean) => void>();
  const controls: FakeControls = {
    state,
    calls: [],
    answered: [],
    failures: { ...options.failures },
    delays: { ...options.delays },
    menus: [],
    openedUrls: [],
    emit(event, payload) {
      for (const listener of [...(listeners.get(event) ?? [])]) listener(structuredClone(payload));
    },
    setFocus(focused) {
      for (const listener of [...focusListeners]) listener(focused);
    },
    callsOf: (cmd) => controls.calls.filter((call) => call.cmd === cmd),
    updater: {
      checkError: null,
      downloadError: null,
      hold: false,
      contentLength: 3_000_000,
      chunks: [1_000_000, 1_000_000, 1_000_000],
      checks: 0,
      downloads: 0,
      restarts: 0,
      release: () => releaseDownload(),
      ...options.updater,
    },
    drags: 0,
    themes: [],
    maximizeToggles: 0,
    completeBrowserLogin(account) {
      state.account = account ?? options.signInAccount ?? sampleAccount;
      controls.emit("login_complete", null);
    },
    emitSyncStatus(status) {
      state.syncStatus = status;
      controls.emit("dictionary_sync_status", status);
    },
    setClock(at) {
      state.clock = at === null ? null : typeof at === "number" ? at : Date.parse(at);
    },
  };
  let releaseDownload = () => undefined as void;

  const host: NemloShell = {
    async invoke(cmd, args) {
      const sent = structuredClone((args ?? {}) as Record<string, unknown>);
      const call: Call = { cmd, args: sent };
      controls.calls.push(call);
      const delay = controls.delays[cmd];
      if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
      try {
        const failure = controls.failures[cmd];
        if (failure !== undefined) throw failure;
        const handler = answer[cmd];
        if (!handler) throw `Command ${cmd} not found`;
        // Replies cross the bridge as JSON, so the caller never shares objects with the state.
        return structuredClone(handler(sent)) as never;
      } finally {
        controls.answered.push(call);
      }
    },
    listen(event, callback) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const listener = callback as (payload: unknown) => void;
      set.add(listener);
      return () => set.delete(listener);
    },
    platform: options.platform ?? "linux",
    window: {
      onFocusChanged(callback) {
        focusListeners.add(callback);
        return () => focusListeners.delete(callback);
      },
      startDragging: () => {
        controls.drags += 1;
      },
      toggleMaximize: () => {
        controls.maximizeToggles += 1;
      },
      setTheme: (theme) => {
        controls.themes.push(theme);
      },
    },
    opener: {
      async openUrl(url) {
        controls.openedUrls.push(url);
      },
    },
    updater: {
      async check() {
        controls.updater.checks += 1;
        if (controls.updater.checkError !== null) throw controls.updater.checkError;
        return options.update ?? null;
      },
      async downloadAndInstall(onEvent) {
        const script = controls.updater;
        script.downloads += 1;
        // In the call log too, so a test can see what the page did before the download.
        controls.calls.push({ cmd: "updater.downloadAndInstall", args: {} });
        onEvent({ event: "started", contentLength: script.contentLength });
        const [first, ...rest] = script.chunks;
        if (first !== undefined) onEvent({ event: "progress", chunkLength: first });
        if (script.hold) await new Promise<void>((resolve) => (releaseDownload = resolve));
        if (script.downloadError !== null) throw script.downloadError;
        for (const chunk of rest) onEvent({ event: "progress", chunkLength: chunk });
        onEvent({ event: "finished" });
      },
    },
    process: {
      async restart() {
        controls.updater.restarts += 1;
      },
    },
    menu: {
      async popup(items) {
        controls.menus.push(items);
        return options.menuChoice === undefined ? (items[0]?.id ?? null) : options.menuChoice;
      },
    },
  };
  window.__nemlo = host;
  window.__nemloFake = controls;
  return controls;
}

declare global {
  interface Window {
    __nemloFakeOptions?: FakeOptions;
  }
}
