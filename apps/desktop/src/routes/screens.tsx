// The screens inside the frame. Each marks where its view goes; the views themselves are built
// screen by screen.
import { Outlet } from "@tanstack/react-router";

function Screen(props: { name: string; children?: preact.ComponentChildren }) {
  return (
    <main data-screen={props.name} class="flex min-h-0 flex-1 flex-col overflow-auto">
      {props.children}
    </main>
  );
}

export const DictionaryScreen = () => <Screen name="dictionary" />;
export const CardsScreen = () => (
  <Screen name="cards">
    <Outlet />
  </Screen>
);
export const CardsEmptyPane = () => <div data-screen="cards-empty" />;
export const CardScreen = () => <div data-screen="card" />;
export const ReviewScreen = () => <Screen name="review" />;
export const SettingsScreen = () => (
  <Screen name="settings">
    <Outlet />
  </Screen>
);
export const GeneralSettingsScreen = () => <div data-screen="settings-general" />;
export const ShortcutsScreen = () => <div data-screen="settings-shortcuts" />;
export const OnboardLocaleScreen = () => <Screen name="onboard-locale" />;
export const OnboardDictionariesScreen = () => <Screen name="onboard-dictionaries" />;
export const OnboardLoginScreen = () => <Screen name="onboard-login" />;
