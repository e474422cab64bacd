// The settings screens: the layout with its navigation, the general settings (account, appearance,
// reminder, review, pronunciation, dictionaries, help, sign-out, version) and the shortcuts page.
import { Link, Outlet } from "@tanstack/react-router";
import type { ComponentChildren } from "preact";
import { shell } from "../bridge/contract";
import { DictionaryToggle } from "../components/DictionaryToggle";
import { ArrowLeftIcon, ArrowRightIcon, ExternalIcon, InfoIcon } from "../components/icons";
import { SignInControl, SignOutControl } from "../components/SignIn";
import { Button, Kbd, Row, Section, Switch, Tip } from "../components/ui";
import { useMessages } from "../i18n/messages";
import { api } from "../lib/api";
import { queries } from "../lib/queries";
import { shortcutLabel } from "../lib/shortcuts";
import { useStore } from "../lib/store";
import { useQuery } from "../lib/useQuery";
import {
  setLocalSetting,
  setSyncedSetting,
  setVoice,
  settingsStore,
  voiceEnabled,
  type Locale,
} from "../settings/store";

const sideLink = "rounded-md px-3 py-1.5 text-sm font-medium text-muted-foreground transition-colors hover:bg-accent hover:text-foreground";

export function SettingsLayout() {
  const { t } = useMessages();
  return (
    <main data-screen="settings" class="flex min-h-0 flex-1">
      <nav aria-label={t("common.titlebar.settings")} class="flex w-44 shrink-0 flex-col gap-0.5 border-r border-border bg-surface-1 p-3">
        <Link
          to="/settings"
          activeOptions={{ exact: true }}
          className={sideLink}
          activeProps={{ className: "bg-accent text-foreground", "aria-current": "page" }}
        >
          {t("settings.layout.general")}
        </Link>
        <Link to="/settings/shortcuts" className={sideLink} activeProps={{ className: "bg-accent text-foreground", "aria-current": "page" }}>
          {t("settings.layout.shortcuts")}
        </Link>
      </nav>
      <div class="min-w-0 flex-1 overflow-y-auto">
        <div class="mx-auto flex max-w-xl flex-col gap-6 px-8 py-6">
          <Outlet />
        </div>
      </div>
    </main>
  );
}

function InfoTip({ text }: { text: string }) {
  return (
    <Tip side="top" text={text}>
      <button type="button" aria-label={text} class="inline-flex text-icon hover:text-icon-active">
        <InfoIcon size={14} />
      </button>
    </Tip>
  );
}

function LabelWithInfo(props: { label: string; info: string; id: string }) {
  return (
    <span class="flex items-center gap-1.5">
      <span id={props.id}>{props.label}</span>
      <InfoTip text={props.info} />
    </span>
  );
}

/** A native select whose closed form shows a short text of its own. */
function CompactSelect(props: {
  labelledBy: string;
  name: string;
  shown: ComponentChildren;
  value: string;
  options: [string, string, string?][];
  onChange: (value: string) => void;
}) {
  return (
    <span class="relative inline-flex h-8 min-w-16 items-center justify-between gap-2 rounded-md border border-border-strong bg-background px-2.5 text-sm font-medium focus-within:border-ring">
      <span aria-hidden="true">{props.shown}</span>
      <span aria-hidden="true" class="text-[0.6rem] text-muted-foreground">▼</span>
      <select
        name={props.name}
        aria-labelledby={props.labelledBy}
        value={props.value}
        onChange={(event) => props.onChange(event.currentTarget.value)}
        class="absolute inset-0 cursor-pointer opacity-0"
      >
        {props.options.map(([value, label, lang]) => (
          <option key={value} value={value} lang={lang}>
            {label}
          </option>
        ))}
      </select>
    </span>
  );
}

const sessionLengths = [5, 15, 30];

export function GeneralSettingsScreen() {
  const { t } = useMessages();
  const settings = useStore(settingsStore);
  const account = useQuery(queries.getAccount()).data ?? null;
  const changeLocale = (locale: Locale) => {
    setLocalSetting("locale", locale);
    if (account) api.updateAccount({ locale }).catch(() => undefined);
  };
  const budgetValue = settings.sessionBudget === null ? "all" : String(settings.sessionBudget);
  const budgetShown =
    settings.sessionBudget === null
      ? t("settings.general.sessionEverything")
      : t("settings.general.sessionMinutes", { minutes: settings.sessionBudget });
  return (
    <div data-screen="settings-general" class="flex flex-col gap-6">
      {account ? (
        <Section
          name="account"
          title={t("settings.general.account")}
          action={
            <Tip side="top" text={t("settings.general.manageAccount")}>
              <Button
                variant="ghost"
                size="icon"
                aria-label={t("settings.general.manageAccount")}
                onClick={() => void api.openBrowser("/account/settings").catch(() => undefined)}
              >
                <ExternalIcon size={14} />
              </Button>
            </Tip>
          }
        >
          <Row label={t("settings.general.username")}>
            <span class="text-sm text-muted-foreground">{account.username}</span>
          </Row>
          <Row label={t("settings.general.email")}>
            <span class="text-sm text-muted-foreground">{account.email}</span>
          </Row>
          <Row label={t("settings.general.password")}>
            <span class="text-sm tracking-widest text-muted-foreground">••••••••</span>
          </Row>
        </Section>
      ) : (
        <SignInControl />
      )}

      <Section name="appearance" title={t("settings.general.appearance")}>
        <Row label={t("settings.general.systemLanguage")} labelId="setting-locale">
          <CompactSelect
            name="locale"
            labelledBy="setting-locale"
            shown={settings.locale === "ja" ? "JA" : "EN"}
            value={settings.locale}
            options={[
              ["en", "English", "en"],
              ["ja", "日本語", "ja"],
            ]}
            onChange={(value) => changeLocale(value === "ja" ? "ja" : "en")}
          />
        </Row>
        <Row label={t("settings.general.darkMode")} labelId="setting-theme">
          <Switch
            name="theme"
            labelledBy="setting-theme"
            checked={settings.theme === "dark"}
            onChange={(on) => setLocalSetting("theme", on ? "dark" : "light")}
          />
        </Row>
      </Section>

      {account && (
        <Section name="reminder" title={t("settings.general.reminder")}>
          <Row
            label={
              <LabelWithInfo
                id="setting-reminder"
                label={t("settings.general.emailReminder")}
                info={t("settings.general.emailReminderDescription")}
              />
            }
          >
            <Switch
              name="reviewReminder"
              labelledBy="setting-reminder"
              checked={settings.reviewReminder}
              onChange={(on) => setSyncedSetting("reviewReminder", on)}
            />
          </Row>
        </Section>
      )}

      <Section name="review" title={t("settings.general.review")}>
        <Row
          label={
            <LabelWithInfo id="setting-type-mode" label={t("settings.general.typeMode")} info={t("settings.general.typeModeDescription")} />
          }
        >
          <Switch
            name="answerMode"
            labelledBy="setting-type-mode"
            checked={settings.answerMode === "type"}
            onChange={(on) => setSyncedSetting("answerMode", on ? "type" : "flip")}
          />
        </Row>
        <Row label={t("settings.general.sessionLength")} labelId="setting-session">
          <CompactSelect
            name="sessionBudget"
            labelledBy="setting-session"
            shown={budgetShown}
            value={budgetValue}
            options={[
              ...sessionLengths.map((minutes): [string, string] => [String(minutes), t("settings.general.sessionMinutes", { minutes })]),
              ["all", t("settings.general.sessionEverything")],
            ]}
            onChange={(value) => setSyncedSetting("sessionBudget", value === "all" ? null : Number(value))}
          />
        </Row>
      </Section>

      <Section name="pronunciation" title={t("settings.general.pronunciation")}>
        <Row label={t("settings.general.autoplayAudio")} labelId="setting-autoplay" hint={t("settings.general.autoplayAudioDescription")}>
          <Switch
            name="autoplaySearchResult"
            labelledBy="setting-autoplay"
            checked={settings.autoplaySearchResult}
            onChange={(on) => setLocalSetting("autoplaySearchResult", on)}
          />
        </Row>
        <Row label={t("settings.general.maleUsEnglish")} labelId="setting-voice-male">
          <Switch
            name="voiceEngMale"
            labelledBy="setting-voice-male"
            checked={voiceEnabled(settings.voices, "eng", "male")}
            onChange={(on) => setVoice("eng", "male", on)}
          />
        </Row>
        <Row label={t("settings.general.femaleUsEnglish")} labelId="setting-voice-female">
          <Switch
            name="voiceEngFemale"
            labelledBy="setting-voice-female"
            checked={voiceEnabled(settings.voices, "eng", "female")}
            onChange={(on) => setVoice("eng", "female", on)}
          />
        </Row>
      </Section>

      <Section name="dictionaries" title={t("settings.general.dictionaries")}>
        <DictionaryToggle alpha="eng" beta="jpn" label={t("settings.general.engJpn")} />
        <DictionaryToggle alpha="eng" beta="eng" label={t("settings.general.engEng")} />
        <DictionaryToggle alpha="jpn" beta="jpn" label={t("settings.general.jpnJpn")} />
      </Section>

      <div class="flex flex-col items-start gap-4">
        <Button variant="outline" onClick={() => void api.openBrowser("/support").catch(() => undefined)}>
          {t("settings.general.helpSupport")}
          <ExternalIcon size={13} />
        </Button>
        {account && <SignOutControl />}
        <p data-part="version" class="text-xs text-muted-foreground">
          nemlo v{__NEMLO_VERSION__}
        </p>
      </div>
    </div>
  );
}

function Keys(props: { keys: ComponentChildren[] }) {
  return (
    <span class="flex items-center gap-1 text-xs text-muted-foreground">
      {props.keys.map((key, at) => (typeof key === "string" && key === "/" ? <span key={at}>/</span> : <Kbd key={at}>{key}</Kbd>))}
    </span>
  );
}

export function ShortcutsScreen() {
  const { t } = useMessages();
  const platform = shell().platform;
  const right = <ArrowRightIcon size={12} />;
  const left = <ArrowLeftIcon size={12} />;
  const arrowRight = (
    <span role="img" aria-label="→">
      {right}
    </span>
  );
  const arrowLeft = (
    <span role="img" aria-label="←">
      {left}
    </span>
  );
  return (
    <div data-screen="settings-shortcuts" class="flex flex-col gap-6">
      <Section name="general" title={t("settings.shortcuts.general")}>
        <Row label={t("settings.shortcuts.search")}>
          <Keys keys={[shortcutLabel("F", platform)]} />
        </Row>
        <Row label={t("settings.shortcuts.startReview")}>
          <Keys keys={[shortcutLabel("1", platform)]} />
        </Row>
        <Row label={t("settings.shortcuts.viewFlashcards")}>
          <Keys keys={[shortcutLabel("2", platform)]} />
        </Row>
      </Section>
      <Section name="flip-mode" title={t("settings.shortcuts.flipMode")}>
        <Row label={t("settings.shortcuts.showAnswer")}>
          <Keys keys={[t("settings.shortcuts.enter"), "/", t("settings.shortcuts.spacebar")]} />
        </Row>
        <Row label={t("settings.shortcuts.easy")}>
          <Keys keys={[arrowRight]} />
        </Row>
        <Row label={t("settings.shortcuts.hard")}>
          <Keys keys={[arrowLeft]} />
        </Row>
      </Section>
      <Section name="type-mode" title={t("settings.shortcuts.typeMode")}>
        <Row label={t("settings.shortcuts.submitAnswer")}>
          <Keys keys={[t("settings.shortcuts.enter")]} />
        </Row>
        <Row label={t("settings.shortcuts.nextCard")}>
          <Keys keys={[t("settings.shortcuts.enter"), "/", arrowRight]} />
        </Row>
      </Section>
    </div>
  );
}
