// The screens inside the frame. Each holds the queries its view shows, so that refreshes and
// events reach them; the views themselves are built screen by screen.
import { Outlet, useParams, useSearch } from "@tanstack/react-router";
import type { ComponentChildren } from "preact";
import { queries } from "../lib/queries";
import { useQuery } from "../lib/useQuery";

function Screen(props: { name: string; children?: ComponentChildren }) {
  return (
    <main data-screen={props.name} class="flex min-h-0 flex-1 flex-col overflow-auto">
      {props.children}
    </main>
  );
}

function Pane(props: { name: string }) {
  return <div data-screen={props.name} class="flex min-h-0 flex-1 flex-col" />;
}

export function DictionaryScreen() {
  const { lang = "" } = useParams({ strict: false });
  const { q = "" } = useSearch({ strict: false });
  useQuery(queries.getAccount());
  useQuery(queries.paginateEntries(lang, q));
  return <Screen name="dictionary" />;
}

export { CardsScreen } from "./cards/CardList";
export { CardLoadError, CardScreen, CardsEmptyPane } from "./cards/CardPage";

export { ReviewScreen } from "./review/ReviewScreen";

export const SettingsScreen = () => (
  <Screen name="settings">
    <Outlet />
  </Screen>
);

export function GeneralSettingsScreen() {
  useQuery(queries.getAccount());
  return <Pane name="settings-general" />;
}

export const ShortcutsScreen = () => <Pane name="settings-shortcuts" />;
export const OnboardLocaleScreen = () => <Screen name="onboard-locale" />;
export const OnboardDictionariesScreen = () => <Screen name="onboard-dictionaries" />;
export const OnboardLoginScreen = () => <Screen name="onboard-login" />;
