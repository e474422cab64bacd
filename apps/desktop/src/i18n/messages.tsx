// The message provider: the interface's texts in the locale of the settings store. English is built
// in; Japanese is loaded on first use and merged over a copy of English, so a key it lacks shows
// the English text. Until Japanese has loaded, the texts shown before stay.
import { merge } from "es-toolkit";
import { IntlMessageFormat } from "intl-messageformat";
import { createContext, type ComponentChildren } from "preact";
import { useContext, useEffect, useMemo, useState } from "preact/compat";
import { settingsStore, type Locale } from "../settings/store";
import { useStore } from "../lib/store";
import { en, type Catalogue } from "./messages/en";

type Leaves<T, Prefix extends string = ""> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : Leaves<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

/** A key of the catalogue, such as "root.errorFallback.reload". */
export type MessageKey = Leaves<Catalogue>;
export type MessageValues = Record<string, unknown>;

export interface Messages {
  locale: Locale;
  /** The formatted text of a key; a key missing from the catalogue shows as itself. */
  t(key: MessageKey, values?: MessageValues): string;
  /** Like `t`, for messages with tags: tag values are functions from the tag's content to nodes. */
  rich(key: MessageKey, values?: MessageValues): ComponentChildren;
}

function lookup(catalogue: Catalogue, key: string): string | undefined {
  let node: unknown = catalogue;
  for (const part of key.split(".")) {
    if (typeof node !== "object" || node === null) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === "string" ? node : undefined;
}

// "<arrow></arrow>" (language pairs) as a right arrow, unless the caller renders it itself.
const defaultTags: MessageValues = { arrow: () => "→" };

// Dates are formatted in the system's time zone, which is Intl's own default.
export function createMessages(locale: Locale, catalogue: Catalogue): Messages {
  const formats = new Map<string, IntlMessageFormat>();
  const formatter = (key: string) => {
    let format = formats.get(key);
    if (!format) {
      format = new IntlMessageFormat(lookup(catalogue, key) ?? key, locale);
      formats.set(key, format);
    }
    return format;
  };
  // Tags every catalogue may use get a default rendering, so a message is never left to throw.
  const format = (key: string, values?: MessageValues) =>
    formatter(key).format<ComponentChildren>({ ...defaultTags, ...values } as never) as ComponentChildren;
  return {
    locale,
    t: (key, values) => {
      const result = format(key, values);
      return Array.isArray(result) ? result.join("") : String(result);
    },
    rich: format,
  };
}

export async function loadCatalogue(locale: Locale): Promise<Catalogue> {
  if (locale === "en") return en;
  const { ja } = await import("./messages/ja");
  return merge(structuredClone(en), ja);
}

const english = createMessages("en", en);
const MessagesContext = createContext<Messages>(english);

export function useMessages(): Messages {
  return useContext(MessagesContext);
}

export function MessageProvider(props: { children: ComponentChildren }) {
  const { locale } = useStore(settingsStore);
  const [loaded, setLoaded] = useState<{ locale: Locale; catalogue: Catalogue }>({
    locale: "en",
    catalogue: en,
  });
  useEffect(() => {
    let current = true;
    loadCatalogue(locale)
      .then((catalogue) => current && setLoaded({ locale, catalogue }))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [locale]);
  const messages = useMemo(
    () => createMessages(loaded.locale, loaded.catalogue),
    [loaded],
  );
  // The page's language follows the texts shown, so Japanese texts take the Japanese font and
  // assistive technology reads them as Japanese.
  useEffect(() => {
    document.documentElement.lang = loaded.locale;
    document.documentElement.dataset.locale = loaded.locale;
  }, [loaded]);
  return <MessagesContext.Provider value={messages}>{props.children}</MessagesContext.Provider>;
}

/** The dictionary language of an interface locale: "en" is "eng", "ja" is "jpn". */
export function localeLanguage(locale: string): string {
  if (locale === "en") return "eng";
  if (locale === "ja") return "jpn";
  return locale;
}
