// The IPC client: one method per command the interface uses. Each settles with the command's reply
// or rejects with a `CommandError` whose message is the program's error text.
import { shell, type CommandArgs, type CommandName, type CommandReply } from "../bridge/contract";
import type { CardStatus, FeedbackReport, GradeContext, SettingKind, SettingValue } from "./records";

/** A command that the program answered with an error. */
export class CommandError extends Error {
  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
    this.name = "CommandError";
  }
}

function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return JSON.stringify(reason) ?? String(reason);
}

export async function invoke<C extends CommandName>(
  cmd: C,
  args: CommandArgs<C> = {} as CommandArgs<C>,
): Promise<CommandReply<C>> {
  try {
    return await shell().invoke(cmd, args);
  } catch (reason) {
    throw new CommandError(cmd, errorText(reason));
  }
}

export const api = {
  log: (level: "info" | "error", data: unknown) => invoke("log", { level, data }),
  openBrowser: (path: string) => invoke("open_browser", { path }),
  prepareUpdate: () => invoke("prepare_update"),
  createOrUpdateInstall: () => invoke("create_or_update_install"),
  syncDictionaries: () => invoke("sync_dictionaries"),
  getDictionarySyncStatus: () => invoke("get_dictionary_sync_status"),
  startBrowserLogin: () => invoke("start_browser_login"),
  submitLoginCode: (code: string) => invoke("submit_login_code", { code }),
  logout: () => invoke("logout"),
  getAccount: () => invoke("get_account"),
  updateAccount: (fields: { timeZone: string } | { locale: string }) =>
    invoke("update_account", fields),
  getSettings: () => invoke("get_settings"),
  setSetting: (kind: SettingKind, value: SettingValue) => invoke("set_setting", { kind, value }),
  fetchAndUpdateAccount: () => invoke("fetch_and_update_account"),
  listDictionaries: () => invoke("list_dictionaries"),
  enableDictionary: (langAlpha: string, langBeta: string) =>
    invoke("enable_dictionary", { langAlpha, langBeta }),
  disableDictionary: (langAlpha: string, langBeta: string) =>
    invoke("disable_dictionary", { langAlpha, langBeta }),
  paginateEntries: (params: { lang: string; q: string }) =>
    invoke("paginate_entries", { lang: params.lang, q: params.q }),
  paginateCards: (params: { q: string | null; page: number | null; perPage: number }) =>
    invoke("paginate_cards", { q: params.q, page: params.page, perPage: params.perPage }),
  listCardsForReview: () => invoke("list_cards_for_review"),
  showCard: (cardId: string) => invoke("show_card", { cardId }),
  createCard: (entryId: string, targetLang: string) =>
    invoke("create_card", { entryId, targetLang }),
  updateCard: (input: { id: string; notes: string | null }) =>
    invoke("update_card", { cardInput: { id: input.id, notes: input.notes } }),
  deleteCard: (cardId: string) => invoke("delete_card", { cardId }),
  deleteCardByEntryId: (entryId: string) => invoke("delete_card_by_entry_id", { entryId }),
  setCardStatus: (cardId: string, status: CardStatus) =>
    invoke("set_card_status", { cardId, status }),
  gradeCard: (cardId: string, correct: boolean, context: GradeContext) =>
    invoke("grade_card", {
      cardId,
      correct,
      context: { duration_ms: context.duration_ms, mode: context.mode },
    }),
  createFeedbackReport: (report: FeedbackReport) =>
    invoke("create_feedback_report", {
      feedbackReport: { entry_id: report.entry_id, issue: report.issue, notes: report.notes },
    }),
};
