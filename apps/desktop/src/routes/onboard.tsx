// The first start: the interface language, the dictionaries to install (enabled in a fixed order,
// then one download), and signing in or leaving it for later.
import { Link, useNavigate, useRouter } from "@tanstack/react-router";
import type { ComponentChildren } from "preact";
import { useRef, useState } from "preact/compat";
import { ArrowRightIcon, AlertIcon, ChevronLeftIcon, Logo, Spinner } from "../components/icons";
import { FailedSignIn, LoginCodeForm, UnopenedBrowser } from "../components/SignIn";
import { Alert, Button } from "../components/ui";
import { useMessages, type MessageKey } from "../i18n/messages";
import { api } from "../lib/api";
import { useBrowserLogin } from "../lib/browserLogin";
import { refreshAll } from "../lib/queries";
import { useStore } from "../lib/store";
import { useQueryClient } from "../lib/useQuery";
import { setLocalSetting, settingsStore } from "../settings/store";

/** The way back of an onboarding screen: the step it goes back to, and its text. */
interface OnboardBack {
  to: string;
  label: MessageKey;
}

function OnboardHeader(props: { back?: OnboardBack }) {
  const { t } = useMessages();
  const router = useRouter();
  return (
    <header data-drag-region class="flex h-12 shrink-0 items-center gap-3 px-4">
      {props.back && (
        // A link to the previous step that goes back through the history, as a browser's Back does.
        <a
          href={props.back.to}
          class="inline-flex items-center gap-1 rounded-md px-2 py-1 text-sm text-muted-foreground hover:bg-accent hover:text-foreground"
          onClick={(event) => {
            event.preventDefault();
            router.history.back();
          }}
        >
          <ChevronLeftIcon size={14} />
          {t(props.back.label)}
        </a>
      )}
      <div class="flex-1" />
      <Logo />
      <div class="flex-1" />
      {props.back && <span class="w-16" />}
    </header>
  );
}

function OnboardPage(props: { name: string; back?: OnboardBack; children: ComponentChildren }) {
  return (
    <main data-screen={props.name} class="flex min-h-0 flex-1 flex-col bg-surface-1">
      <OnboardHeader back={props.back} />
      <div class="flex flex-1 items-center justify-center overflow-y-auto p-6">
        <div class="flex w-full max-w-sm flex-col gap-5 rounded-xl border border-border bg-card p-7 shadow-sm">{props.children}</div>
      </div>
    </main>
  );
}

const arrow = () => <ArrowRightIcon size={13} class="mx-0.5 inline align-[-2px]" />;

export function OnboardLocaleScreen() {
  const { t } = useMessages();
  const { locale } = useStore(settingsStore);
  return (
    <OnboardPage name="onboard-locale">
      <label for="onboard-locale" class="text-lg font-semibold">
        {t("onboard.locale.selectLanguage")}
      </label>
      <select
        id="onboard-locale"
        name="locale"
        value={locale}
        onChange={(event) => setLocalSetting("locale", event.currentTarget.value === "ja" ? "ja" : "en")}
        class="h-10 rounded-md border border-border-strong bg-background px-3 text-sm focus:border-ring focus:outline-none"
      >
        <option value="en" lang="en">
          English
        </option>
        <option value="ja" lang="ja">
          日本語
        </option>
      </select>
      <Link
        to="/onboard/dictionaries"
        className="inline-flex h-10 items-center justify-center rounded-md bg-primary text-sm font-medium text-primary-foreground shadow-sm hover:brightness-110"
      >
        {t("onboard.locale.continue")}
      </Link>
    </OnboardPage>
  );
}

/** The boxes in the order they are enabled; the last one enabled becomes the stored dictionary. */
const choices: { key: string; alpha: string; beta: string; label: MessageKey }[] = [
  { key: "eng", alpha: "eng", beta: "eng", label: "onboard.dictionaries.eng" },
  { key: "jpn", alpha: "jpn", beta: "jpn", label: "onboard.dictionaries.jpn" },
  { key: "eng-jpn", alpha: "eng", beta: "jpn", label: "onboard.dictionaries.engJpn" },
];
const shownOrder = ["eng-jpn", "eng", "jpn"];

export function OnboardDictionariesScreen() {
  const { t, rich } = useMessages();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [checked, setChecked] = useState<Set<string>>(new Set(["eng-jpn"]));
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const submit = async (event: Event) => {
    event.preventDefault();
    if (running.current) return;
    if (checked.size === 0) {
      setFailed(true);
      return;
    }
    running.current = true;
    setBusy(true);
    setFailed(false);
    try {
      for (const choice of choices) {
        if (!checked.has(choice.key)) continue;
        await api.enableDictionary(choice.alpha, choice.beta);
        setLocalSetting("lang", choice.key);
      }
      await api.syncDictionaries();
      await refreshAll(queryClient);
      await navigate({ to: "/onboard/login" });
    } catch {
      setFailed(true);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return (
    <OnboardPage name="onboard-dictionaries" back={{ to: "/onboard/locale", label: "onboard.dictionaries.back" }}>
      <form class="flex flex-col gap-5" onSubmit={(event) => void submit(event)}>
        <fieldset class="flex flex-col gap-2">
          <legend class="mb-3 text-lg font-semibold">{t("onboard.dictionaries.selectDictionaries")}</legend>
          {shownOrder.map((key) => {
            const choice = choices.find((candidate) => candidate.key === key)!;
            return (
              <label
                key={key}
                class={`flex cursor-pointer items-center gap-3 rounded-lg border px-3 py-2.5 text-sm font-medium transition-colors ${
                  checked.has(key) ? "border-primary bg-soft" : "border-border hover:bg-accent"
                }`}
              >
                <input
                  type="checkbox"
                  name={key}
                  checked={checked.has(key)}
                  onChange={(event) => {
                    const next = new Set(checked);
                    if (event.currentTarget.checked) next.add(key);
                    else next.delete(key);
                    setChecked(next);
                  }}
                  class="h-4 w-4 accent-[var(--primary)]"
                />
                <span>{rich(choice.label, { arrow })}</span>
              </label>
            );
          })}
        </fieldset>
        {failed && (
          <Alert tone="destructive" icon={<AlertIcon />}>
            {t("onboard.dictionaries.selectAtLeastOne")}
          </Alert>
        )}
        <Button type="submit" variant="primary" class="h-10 justify-center" disabled={busy}>
          {busy && <Spinner />}
          {t("onboard.dictionaries.continue")}
        </Button>
      </form>
    </OnboardPage>
  );
}

export function OnboardLoginScreen() {
  const { t } = useMessages();
  const navigate = useNavigate();
  const toDictionary = () => void navigate({ to: "/dict/$lang", params: { lang: settingsStore.get().lang } });
  const login = useBrowserLogin(toDictionary);
  const { lang } = useStore(settingsStore);
  return (
    <OnboardPage name="onboard-login" back={{ to: "/onboard/dictionaries", label: "onboard.login.back" }}>
      <div class="flex flex-col gap-1">
        <h1 class="text-lg font-semibold">{t("onboard.login.title")}</h1>
        <p class="text-sm text-muted-foreground">
          {t("onboard.login.noAccount")}{" "}
          <button
            type="button"
            class="font-medium text-link hover:underline"
            onClick={() => void api.openBrowser("/register").catch(() => undefined)}
          >
            {t("onboard.login.createAccount")}
          </button>
        </p>
      </div>
      <div class="flex flex-col gap-3" data-part="login-status">
        {login.status === "failed" && <FailedSignIn text={t("onboard.login.failed")} />}
        {login.address && <UnopenedBrowser address={login.address} />}
        {login.status === "waiting" && (
          <p class="flex items-center gap-2 text-sm">
            <Spinner class="text-primary-text" />
            {t("onboard.login.waiting")}
          </p>
        )}
        {login.status !== "idle" && <LoginCodeForm login={login} />}
      </div>
      <Button variant="primary" class="h-10 justify-center" onClick={login.start}>
        {t("onboard.login.continueInBrowser")}
      </Button>
      <Link to="/dict/$lang" params={{ lang }} className="text-center text-sm text-muted-foreground hover:text-foreground hover:underline">
        {t("onboard.login.signUpLater")}
      </Link>
    </OnboardPage>
  );
}
