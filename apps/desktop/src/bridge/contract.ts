// The contract between the page and the window shell.
//
// The shell defines `window.__nemlo` with a script that runs at document start, before the
// application module. The page reaches the program only through it:
// - `invoke(cmd, args)` sends one command and settles with its reply, or rejects with the command's
//   error text (a string);
// - `listen(event, callback)` subscribes to one of the program's events and returns the removal;
// - the other members are the shell's own services.
// Under `invoke`, the script posts `ShellRequest` as JSON to the script message handler "nemlo";
// the shell accepts messages from its own page's main frame only and answers on the main thread,
// in order, by calling `__reply` and `__emit` of the same object. Test doubles implement the same
// interface (bridge/fake.ts).
import type {
  DeepLinkPayload,
  DictionarySyncStatus,
  FeedbackReport,
  GradeContext,
  CardStatus,
  Page,
  ReviewQueue,
  SettingKind,
  SettingValue,
  ZariAccount,
  ZariCard,
  ZariDictionary,
  ZariEntry,
  ZariSetting,
} from "../lib/records";

type NoArgs = Record<string, never>;
type Pair = { langAlpha: string; langBeta: string };

/** Every command the interface invokes: its arguments (camelCase keys) and its reply. */
export interface Commands {
  log: { args: { level: "info" | "error"; data: unknown }; reply: null };
  open_browser: { args: { path: string }; reply: null };
  prepare_update: { args: NoArgs; reply: null };
  create_or_update_install: { args: NoArgs; reply: null };
  sync_dictionaries: { args: NoArgs; reply: null };
  get_dictionary_sync_status: { args: NoArgs; reply: DictionarySyncStatus };
  start_browser_login: { args: NoArgs; reply: null };
  submit_login_code: { args: { code: string }; reply: ZariAccount };
  logout: { args: NoArgs; reply: null };
  get_account: { args: NoArgs; reply: ZariAccount | null };
  update_account: { args: { timeZone: string } | { locale: string }; reply: ZariAccount | null };
  get_settings: { args: NoArgs; reply: ZariSetting[] };
  set_setting: { args: { kind: SettingKind; value: SettingValue }; reply: ZariSetting };
  fetch_and_update_account: { args: NoArgs; reply: ZariAccount | null };
  list_dictionaries: { args: NoArgs; reply: ZariDictionary[] };
  enable_dictionary: { args: Pair; reply: ZariDictionary };
  disable_dictionary: { args: Pair; reply: null };
  paginate_entries: { args: { lang: string; q: string }; reply: Page<ZariEntry> };
  paginate_cards: {
    args: { q: string | null; page: number | null; perPage: number };
    reply: Page<ZariCard>;
  };
  list_cards_for_review: { args: NoArgs; reply: ReviewQueue };
  show_card: { args: { cardId: string }; reply: ZariCard };
  create_card: { args: { entryId: string; targetLang: string }; reply: ZariCard };
  update_card: { args: { cardInput: { id: string; notes: string | null } }; reply: ZariCard };
  delete_card: { args: { cardId: string }; reply: null };
  delete_card_by_entry_id: { args: { entryId: string }; reply: null };
  set_card_status: { args: { cardId: string; status: CardStatus }; reply: ZariCard };
  grade_card: {
    args: { cardId: string; correct: boolean; context: GradeContext };
    reply: ZariCard;
  };
  create_feedback_report: { args: { feedbackReport: FeedbackReport }; reply: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandReply<C extends CommandName> = Commands[C]["reply"];

/** The program's events and their payloads. */
export interface Events {
  deep_link: DeepLinkPayload;
  db_changed: null;
  login_complete: null;
  login_failed: null;
  cards_sync_started: Record<string, never>;
  cards_sync_completed: Record<string, never>;
  dictionary_sync_status: DictionarySyncStatus;
}

export type EventName = keyof Events;
export type Unlisten = () => void;

/** An update found by the shell's updater. */
export interface UpdateInfo {
  version: string;
  notes: string | null;
}

/** Progress of an update download, in the order the updater reports it. */
export type UpdateDownloadEvent =
  | { event: "started"; contentLength: number | null }
  | { event: "progress"; chunkLength: number }
  | { event: "finished" };

export interface MenuItem {
  id: string;
  label: string;
}

/** `window.__nemlo`, as the shell defines it. */
export interface NemloShell {
  invoke<C extends CommandName>(cmd: C, args?: CommandArgs<C>): Promise<CommandReply<C>>;
  listen<E extends EventName>(event: E, callback: (payload: Events[E]) => void): Unlisten;
  /** "linux" here; "macos", "windows" and so on elsewhere. */
  platform: string;
  window: {
    /** Calls back with true when the window gains the keyboard focus and false when it loses it. */
    onFocusChanged(callback: (focused: boolean) => void): Unlisten;
    /** Starts moving the window with the pointer; called on a press inside a drag region. */
    startDragging(): void;
    /** Maximises the window, or gives it back its size; called on a double click in a drag region. */
    toggleMaximize(): void;
    /** Paints the window in the interface's theme, now and from the first frame of the next start. */
    setTheme(theme: "light" | "dark"): void;
  };
  opener: { openUrl(url: string): Promise<void> };
  updater: {
    check(): Promise<UpdateInfo | null>;
    downloadAndInstall(onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
  };
  process: { restart(): Promise<void> };
  /** Shows a native pop-up menu at the pointer; settles with the chosen item's id, or null. */
  menu: { popup(items: MenuItem[]): Promise<string | null> };
}

/** One message from the page to the shell's script message handler "nemlo". */
export interface ShellRequest {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

/** How the shell answers: `__reply(id, ok, value)` settles request `id` with the reply (ok) or the
 *  error text (not ok); `__emit(event, payload)` delivers an event to its listeners. */
export interface ShellCallbacks {
  __reply(id: number, ok: boolean, value: unknown): void;
  __emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __nemlo?: NemloShell;
  }
}

/** The shell of this page; fails with a clear message outside the nemlo window. */
export function shell(): NemloShell {
  const found = window.__nemlo;
  if (!found) throw new Error("window.__nemlo is missing: the page must run inside the nemlo window");
  return found;
}
