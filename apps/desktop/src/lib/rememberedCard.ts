// The card page last opened, kept across starts under the local-storage key "cardId".
import { readItem, removeItem, writeItem } from "./storage";
import { createStore } from "./store";

const key = "cardId";

export const rememberedCardStore = createStore<string | null>(null);

export function readRememberedCard(): void {
  const text = readItem(key);
  rememberedCardStore.set(text === null || text === "" ? null : text);
}

export function rememberCard(cardId: string): void {
  writeItem(key, cardId);
  rememberedCardStore.set(cardId);
}

export function forgetRememberedCard(): void {
  removeItem(key);
  rememberedCardStore.set(null);
}
