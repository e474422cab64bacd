// The dictionary screen ("/dict/$lang"): the result list of the title bar's search on the left;
// on the right the dictionary tabs, the status notice and the selected entry with its save control
// and the feedback control, or the no-results line, or the start screen.
import { Link, useNavigate, useParams, useSearch } from "@tanstack/react-router";
import type { ComponentChildren } from "preact";
import { useEffect, useId, useMemo, useState } from "preact/compat";
import { shell } from "../bridge/contract";
import { EntryDisplay } from "../components/entry/EntryDisplay";
import { DictionaryStatusAlert } from "../components/DictionaryStatusAlert";
import { BookmarkIcon, DownloadIcon, FlagIcon, NoResultsIcon, SearchIcon, Spinner } from "../components/icons";
import { ScrollPane } from "../components/ScrollPane";
import { focusSearchField } from "../components/TitleBar";
import { showToast } from "../components/Toaster";
import { Button, Dialog, Kbd } from "../components/ui";
import { useMessages, type MessageKey } from "../i18n/messages";
import { api } from "../lib/api";
import { playSound } from "../lib/audio";
import { dictionaryStatusStore } from "../lib/dictionaryStatus";
import { EntryModel, targetLanguage } from "../lib/entryModel";
import type { FeedbackIssue, ZariDictionary } from "../lib/records";
import { forgetRememberedCard } from "../lib/rememberedCard";
import { queries, refreshAll } from "../lib/queries";
import { quotedQuery } from "../lib/searchText";
import { shortcutLabel } from "../lib/shortcuts";
import { useStore } from "../lib/store";
import { useQuery, useQueryClient } from "../lib/useQuery";
import { settingsStore, voiceEnabled } from "../settings/store";

const tabs = [
  ["eng-jpn", "EN-JP"],
  ["eng", "EN"],
  ["jpn", "JP"],
] as const;

function DictionaryTabs(props: { lang: string }) {
  const { t } = useMessages();
  const dictionaries: ZariDictionary[] = useQuery(queries.listDictionaries()).data ?? [];
  const enabled = new Set(dictionaries.map((d) => d.key));
  const shown = tabs.filter(([key]) => enabled.has(key));
  if (shown.length === 0) return null;
  return (
    <nav aria-label={t("settings.general.dictionaries")} class="flex gap-1 rounded-lg bg-surface-2 p-0.5 text-xs font-semibold">
      {shown.map(([key, label]) => (
        <Link
          key={key}
          to="/dict/$lang"
          params={{ lang: key }}
          search={(previous: Record<string, unknown>) => previous}
          aria-current={key === props.lang ? "page" : undefined}
          data-tab={key}
          className={`rounded-md px-3 py-1 transition-colors ${
            key === props.lang ? "bg-background text-foreground shadow-sm" : "text-muted-foreground hover:text-foreground"
          }`}
        >
          {label}
        </Link>
      ))}
    </nav>
  );
}

function ResultList(props: { lang: string; q: string; entries: EntryModel[]; selected: string | null }) {
  return (
    <nav data-part="results" class="flex w-52 shrink-0 flex-col overflow-y-auto border-r border-border bg-surface-1 py-2">
      <ul class="flex flex-col gap-px px-2">
        {props.entries.map((entry) => {
          const active = entry.id === props.selected;
          return (
            <li key={entry.id}>
              <Link
                to="/dict/$lang"
                params={{ lang: props.lang }}
                search={props.q === "" ? { entryId: entry.id } : { q: props.q, entryId: entry.id }}
                aria-current={active ? "true" : undefined}
                className={`flex items-baseline justify-between gap-2 rounded-md px-2.5 py-1.5 text-sm transition-colors ${
                  active ? "bg-primary text-primary-foreground" : "text-foreground hover:bg-accent"
                }`}
              >
                <span lang={entry.lang === "jpn" ? "ja" : "en"} class="truncate font-medium">
                  {entry.headword}
                </span>
                {entry.lang === "jpn" && entry.reading && entry.reading !== entry.headword && (
                  <span lang="ja" class={`truncate text-xs ${active ? "text-primary-foreground" : "text-muted-foreground"}`}>
                    {entry.reading}
                  </span>
                )}
              </Link>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

function StartScreen() {
  const { t } = useMessages();
  const platform = shell().platform;
  const shortcut = (key: string) => `(${shortcutLabel(key, platform)})`;
  const item = "flex items-center justify-between gap-6 rounded-lg px-3 py-2 text-sm hover:bg-accent";
  return (
    <div data-part="start" class="m-auto flex w-80 flex-col items-center gap-5 py-12 text-center">
      <span class="flex h-12 w-12 items-center justify-center rounded-full bg-soft text-primary-text">
        <SearchIcon size={22} />
      </span>
      <p class="text-lg font-semibold">{t("dictionary.dictionaryPage.searchToStart")}</p>
      <div class="flex w-full flex-col gap-0.5 text-left">
        <button type="button" class={item} onClick={focusSearchField}>
          {t("dictionary.dictionaryPage.search", { shortcut: "" }).trim()}
          <Kbd>{shortcut("F")}</Kbd>
        </button>
        <Link to="/review" className={item}>
          {t("dictionary.dictionaryPage.startReview", { shortcut: "" }).trim()}
          <Kbd>{shortcut("1")}</Kbd>
        </Link>
        <Link to="/cards" className={item}>
          {t("dictionary.dictionaryPage.viewFlashcards", { shortcut: "" }).trim()}
          <Kbd>{shortcut("2")}</Kbd>
        </Link>
      </div>
    </div>
  );
}

function SaveControl({ entry, target }: { entry: EntryModel; target: string }) {
  const { t } = useMessages();
  const queryClient = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const run = (work: () => Promise<unknown>) => {
    setBusy(true);
    work()
      .then(() => refreshAll(queryClient))
      .catch(() => undefined)
      .finally(() => setBusy(false));
  };
  if (!entry.isSaved) {
    return (
      <Button variant="primary" size="sm" disabled={busy} onClick={() => run(() => api.createCard(entry.id, target))}>
        <BookmarkIcon size={14} />
        {t("dictionary.saveEntryForm.save")}
      </Button>
    );
  }
  return (
    <>
      <Button variant="outline" size="sm" disabled={busy} onClick={() => setConfirming(true)} aria-label={t("common.deleteCardDialog.unsave")}>
        <BookmarkIcon size={14} filled class="text-primary-text" />
        {t("common.deleteCardDialog.unsave")}
      </Button>
      <Dialog
        name="delete-card"
        open={confirming}
        onClose={() => setConfirming(false)}
        title={t("common.deleteCardDialog.title")}
        description={t("common.deleteCardDialog.description")}
      >
        <div class="flex justify-end gap-2">
          <Button variant="outline" onClick={() => setConfirming(false)}>
            {t("common.deleteCardDialog.cancel")}
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              setConfirming(false);
              run(async () => {
                await api.deleteCardByEntryId(entry.id);
                forgetRememberedCard();
              });
            }}
          >
            {t("common.deleteCardDialog.delete")}
          </Button>
        </div>
      </Dialog>
    </>
  );
}

const issues: [FeedbackIssue, MessageKey][] = [
  ["definition", "dictionary.feedbackDialog.wrongDefinition"],
  ["pronunciation", "dictionary.feedbackDialog.wrongPronunciation"],
  ["pos", "dictionary.feedbackDialog.wrongPartOfSpeech"],
  ["example", "dictionary.feedbackDialog.wrongExampleSentence"],
  ["spelling", "dictionary.feedbackDialog.wrongSpelling"],
  ["audio", "dictionary.feedbackDialog.audioIssues"],
  ["understanding", "dictionary.feedbackDialog.difficultyUnderstanding"],
  ["other", "dictionary.feedbackDialog.other"],
];

export const notesLimit = 500;

function FeedbackControl({ entryId, signedIn }: { entryId: string; signedIn: boolean }) {
  const { t } = useMessages();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [issue, setIssue] = useState<FeedbackIssue | null>(null);
  const [notes, setNotes] = useState("");
  const [sending, setSending] = useState(false);
  const groupId = useId();
  const report = () => {
    if (!signedIn) {
      showToast({
        kind: "info",
        title: t("dictionary.feedbackDialog.pleaseSignIn"),
        description: t("dictionary.feedbackDialog.mustBeLoggedIn"),
      });
      void navigate({ to: "/settings" });
      return;
    }
    setIssue(null);
    setNotes("");
    setOpen(true);
  };
  const submit = (event: Event) => {
    event.preventDefault();
    // Without an issue the report could not be decoded and would be lost; the button waits for one.
    if (issue === null || sending) return;
    setOpen(false);
    setSending(true);
    api
      .createFeedbackReport({ entry_id: entryId, issue, notes: notes.slice(0, notesLimit) })
      .catch(() => undefined)
      .finally(() => setSending(false));
  };
  return (
    <div class="border-t border-border pt-3">
      <Button variant="link" size="sm" data-part="report" onClick={report} disabled={sending} class="text-muted-foreground">
        {sending ? <Spinner /> : <FlagIcon size={13} />}
        {t("dictionary.feedbackDialog.report")}
      </Button>
      <Dialog name="feedback" open={open} onClose={() => setOpen(false)} title={t("dictionary.feedbackDialog.title")}>
        <form class="flex flex-col gap-4" onSubmit={submit}>
          <div role="radiogroup" aria-labelledby={groupId} class="grid grid-cols-2 gap-1.5">
            <span id={groupId} class="sr-only">
              {t("dictionary.feedbackDialog.title")}
            </span>
            {issues.map(([value, key]) => (
              <label
                key={value}
                class={`flex cursor-pointer items-center gap-2 rounded-md border px-2.5 py-2 text-sm transition-colors ${
                  issue === value ? "border-primary bg-soft" : "border-border hover:bg-accent"
                }`}
              >
                <input
                  type="radio"
                  name="issue"
                  value={value}
                  checked={issue === value}
                  onChange={() => setIssue(value)}
                  class="accent-[var(--primary)]"
                />
                {t(key)}
              </label>
            ))}
          </div>
          <textarea
            name="notes"
            maxLength={notesLimit}
            rows={3}
            value={notes}
            aria-label={t("dictionary.feedbackDialog.detailsPlaceholder")}
            placeholder={t("dictionary.feedbackDialog.detailsPlaceholder")}
            onInput={(event) => setNotes(event.currentTarget.value.slice(0, notesLimit))}
            class="w-full resize-none rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-muted-foreground focus:border-ring focus:outline-none"
          />
          <div class="flex justify-end">
            <Button type="submit" variant="primary" disabled={issue === null || sending}>
              {sending && <Spinner />}
              {t("dictionary.feedbackDialog.submit")}
            </Button>
          </div>
        </form>
      </Dialog>
    </div>
  );
}

function EntryView(props: { entry: EntryModel; dictionary: string; signedIn: boolean }) {
  const { entry } = props;
  const { autoplaySearchResult, voices } = useStore(settingsStore);
  const target = targetLanguage(props.dictionary, entry.lang);
  // The voice choice as a value, so a settings reload that brings the same voices plays nothing.
  const voiceChoice = `${voiceEnabled(voices, entry.lang, "male")}-${voiceEnabled(voices, entry.lang, "female")}`;
  useEffect(() => {
    if (!autoplaySearchResult) return;
    const sound = entry.preferredPlayableSound((gender) => voiceEnabled(settingsStore.get().voices, entry.lang, gender));
    if (sound) void playSound(sound.mp3_url);
  }, [entry.id, autoplaySearchResult, voiceChoice]);
  return (
    <div class="flex flex-col gap-6">
      <EntryDisplay entry={entry} source={entry.lang} target={target} controls={<SaveControl entry={entry} target={target} />} />
      <FeedbackControl entryId={entry.id} signedIn={props.signedIn} />
    </div>
  );
}

function Notice(props: { part: string; icon: ComponentChildren; text: string; oneLine?: boolean }) {
  return (
    <div data-part={props.part} class="m-auto flex max-w-full flex-col items-center gap-3 py-16 text-muted-foreground">
      {props.icon}
      <p class={`max-w-full text-center text-sm ${props.oneLine ? "truncate" : ""}`}>{props.text}</p>
    </div>
  );
}

/** What stands in for an entry that is not there: the search still running, the dictionary still
 *  arriving, or really no results. A page that is loading is never shown as empty. */
function MissingEntry(props: { q: string; loading: boolean }) {
  const { t } = useMessages();
  const status = useStore(dictionaryStatusStore);
  if (props.loading) {
    return <Notice part="searching" icon={<Spinner />} text={t("dictionary.noResults.searching")} />;
  }
  if (!status.provisioned) {
    const arriving = status.phase === "downloading" || status.phase === "installing";
    // Not installed and not arriving: the status notice above says so and offers the download.
    if (!arriving) return null;
    const text = t("dictionary.noResults.downloading");
    return <Notice part="downloading" icon={<DownloadIcon size={28} />} text={text} />;
  }
  return (
    <Notice
      part="no-results"
      icon={<NoResultsIcon size={28} />}
      text={t("dictionary.noResults.empty", { q: quotedQuery(props.q) })}
      oneLine
    />
  );
}

export function DictionaryScreen() {
  const { lang = "" } = useParams({ strict: false });
  const { q = "", entryId } = useSearch({ strict: false }) as { q?: string; entryId?: string };
  const account = useQuery(queries.getAccount()).data ?? null;
  const page = useQuery(queries.paginateEntries(lang, q)).data;
  const entries = useMemo(() => (page?.entries ?? []).map((entry) => new EntryModel(entry)), [page]);
  const selectedId = entryId ?? entries[0]?.id ?? null;
  const selected = entries.find((entry) => entry.id === selectedId) ?? null;
  let screen;
  if (q !== "" && !selected) {
    screen = <MissingEntry q={q} loading={page === undefined} />;
  } else if (selected) {
    screen = <EntryView key={selected.id} entry={selected} dictionary={lang} signedIn={account !== null} />;
  } else {
    screen = <StartScreen />;
  }
  return (
    <main data-screen="dictionary" class="flex min-h-0 flex-1">
      <ResultList lang={lang} q={q} entries={entries} selected={selectedId} />
      <ScrollPane shows={selected?.id ?? null} class="flex min-w-0 flex-1 flex-col" data-part="entry-pane" data-selectable>
        <div class="mx-auto flex w-full max-w-2xl flex-col gap-4 px-8 py-5">
          <div class="flex items-center justify-between">
            <DictionaryTabs lang={lang} />
          </div>
          <DictionaryStatusAlert />
          {screen}
        </div>
      </ScrollPane>
    </main>
  );
}
