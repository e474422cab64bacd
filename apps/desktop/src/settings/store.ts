// The interface's preferences: one store filled from local storage before the first view renders,
// each field under its own key. Four fields are also the account's synced settings and are
// reconciled with the program by `reloadSettings`. A stored value that cannot be read as its field
// takes the field's default, so a damaged storage never stops the start.
import { api } from "../lib/api";
import { logger } from "../lib/logger";
import type { AnswerMode, SettingKind, SettingValue, Voices, ZariSetting } from "../lib/records";
import { hasItem, readItem, removeItem, writeItem } from "../lib/storage";
import { createStore } from "../lib/store";

export const textSizes = ["xs", "sm", "base", "lg", "xl"] as const;
export type TextSize = (typeof textSizes)[number];
export type Theme = "light" | "dark";
export type Locale = "en" | "ja";

export interface Settings {
  answerMode: AnswerMode;
  sessionBudget: number | null;
  voices: Voices;
  reviewReminder: boolean;
  autoplaySearchResult: boolean;
  lang: string;
  locale: Locale;
  textSize: TextSize;
  theme: Theme;
}

export type SettingField = keyof Settings;

export const defaultSettings: Settings = {
  answerMode: "flip",
  sessionBudget: 15,
  voices: { eng: { male: true, female: false }, jpn: { male: true, female: true } },
  reviewReminder: true,
  autoplaySearchResult: false,
  lang: "eng",
  locale: "en",
  textSize: "base",
  theme: "light",
};

/** The synced fields, in the order `reloadSettings` reconciles them, with their kinds. */
export const syncedFields = [
  ["answerMode", "answer_mode"],
  ["sessionBudget", "session_budget"],
  ["voices", "voices"],
  ["reviewReminder", "review_reminder"],
] as const satisfies readonly (readonly [SettingField, SettingKind])[];

function oneOf<T extends string>(choices: readonly T[]) {
  return (text: string): T | undefined => choices.find((choice) => choice === text);
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function asSessionBudget(value: unknown): number | null | undefined {
  if (value === null) return null;
  return typeof value === "number" && Number.isInteger(value) && value > 0 ? value : undefined;
}

/** Reads a voices map; a language it lacks takes that language's default voices. */
export function asVoices(value: unknown): Voices | undefined {
  if (!isObject(value)) return undefined;
  const voices: Voices = structuredClone(defaultSettings.voices);
  for (const [lang, genders] of Object.entries(value)) {
    if (!isObject(genders)) return undefined;
    const { male, female } = genders;
    if (typeof male !== "boolean" || typeof female !== "boolean") return undefined;
    voices[lang] = { male, female };
  }
  return voices;
}

/** Reads each field from its stored text; undefined means "take the default". */
const readers: { [F in SettingField]: (text: string) => Settings[F] | undefined } = {
  answerMode: oneOf(["flip", "type"] as const),
  sessionBudget: (text) => asSessionBudget(parseJson(text)),
  voices: (text) => asVoices(parseJson(text)),
  reviewReminder: (text) => text !== "false",
  autoplaySearchResult: (text) => text === "true",
  lang: oneOf(["eng-jpn", "eng", "jpn"]),
  locale: oneOf(["en", "ja"] as const),
  textSize: oneOf(textSizes),
  theme: oneOf(["light", "dark"] as const),
};

function readField<F extends SettingField>(field: F): Settings[F] {
  const text = readItem(field);
  if (text === null) return defaultSettings[field];
  // null is a value of its own (a session budget of "everything"); only undefined means unreadable.
  const value = readers[field](text);
  if (value !== undefined) return value;
  // A damaged value is dropped, so it is neither read again nor pushed as the user's choice.
  removeItem(field);
  return defaultSettings[field];
}

export function readStoredSettings(): Settings {
  const settings = { ...defaultSettings };
  for (const field of Object.keys(readers) as SettingField[]) {
    (settings as Record<SettingField, unknown>)[field] = readField(field);
  }
  return settings;
}

export const settingsStore = createStore<Settings>(defaultSettings);

function storedText(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

export function setLocalSetting<F extends SettingField>(field: F, value: Settings[F]): void {
  settingsStore.set({ ...settingsStore.get(), [field]: value });
  writeItem(field, storedText(value));
}

function kindOf(field: SettingField): SettingKind | undefined {
  return syncedFields.find(([name]) => name === field)?.[1];
}

export function setSyncedSetting<F extends SettingField>(field: F, value: Settings[F]): void {
  setLocalSetting(field, value);
  const kind = kindOf(field);
  if (!kind) return;
  api.setSetting(kind, value as SettingValue).catch((error: unknown) => {
    logger.debug("set_setting", { key: field, error });
  });
}

/** Reads a value of the program's setting as the field's type; undefined when it is no such value. */
function programValue(field: SettingField, value: SettingValue): unknown {
  switch (field) {
    case "answerMode":
      return value === "flip" || value === "type" ? value : undefined;
    case "sessionBudget":
      return asSessionBudget(value);
    case "voices":
      return asVoices(value);
    case "reviewReminder":
      return typeof value === "boolean" ? value : undefined;
    default:
      return undefined;
  }
}

/** Merges the program's settings into the store: the program's value wins and is stored here; a
 *  field the program lacks is pushed only when this machine has stored it. */
export async function reloadSettings(): Promise<void> {
  let stored: ZariSetting[];
  try {
    stored = await api.getSettings();
  } catch {
    return;
  }
  const next = { ...settingsStore.get() } as Record<SettingField, unknown>;
  for (const [field, kind] of syncedFields) {
    const setting = stored.find((candidate) => candidate.kind === kind);
    const value = setting ? programValue(field, setting.value) : undefined;
    if (value !== undefined) {
      next[field] = value;
      writeItem(field, storedText(value));
    } else if (!setting && hasItem(field)) {
      api.setSetting(kind, next[field] as SettingValue).catch(() => undefined);
    }
  }
  settingsStore.set(next as unknown as Settings);
}

/** Whether a voice of a language is on; a language without a choice takes its default. */
export function voiceEnabled(voices: Voices, lang: string, gender: "male" | "female"): boolean {
  const choice = voices[lang] ?? defaultSettings.voices[lang];
  return choice?.[gender] ?? false;
}

/** Turns one voice on or off; turning one off turns the other voice of the language on, so that
 *  each language keeps a voice. */
export function withVoice(
  voices: Voices,
  lang: string,
  gender: "male" | "female",
  on: boolean,
): Voices {
  const next = structuredClone(voices);
  const current = next[lang] ?? { ...(defaultSettings.voices[lang] ?? { male: false, female: false }) };
  current[gender] = on;
  if (!on) current[gender === "male" ? "female" : "male"] = true;
  next[lang] = current;
  return next;
}

export function setVoice(lang: string, gender: "male" | "female", on: boolean): void {
  setSyncedSetting("voices", withVoice(settingsStore.get().voices, lang, gender, on));
}

export function stepTextSize(size: TextSize, step: 1 | -1): TextSize {
  const at = textSizes.indexOf(size) + step;
  return textSizes[Math.min(textSizes.length - 1, Math.max(0, at))] ?? size;
}

const rootFontPixels: Record<TextSize, number> = { xs: 12, sm: 14, base: 16, lg: 18, xl: 20 };

export function applyTextSize(size: TextSize): void {
  document.documentElement.style.fontSize = `${rootFontPixels[size]}px`;
}

export function applyTheme(theme: Theme): void {
  document.body.classList.remove("light", "dark");
  document.body.classList.add(theme);
}
