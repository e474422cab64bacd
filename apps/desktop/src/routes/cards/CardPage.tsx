// The right pane of "/cards": blank or "No flashcards yet" without a card chosen; the card page
// ("/cards/$cardId") with its entry, context, note, status and saved date, and its deletion; and
// "Unable to load card" when the card cannot be loaded. A failing change shows no message and
// leaves the page as it was.
import { useNavigate, useParams } from "@tanstack/react-router";
import type { ComponentChildren } from "preact";
import { useMemo } from "preact/compat";
import { useMessages } from "../../i18n/messages";
import { api } from "../../lib/api";
import { queries, refreshAll } from "../../lib/queries";
import type { CardStatus, ZariCard } from "../../lib/records";
import { forgetRememberedCard, rememberedCardStore } from "../../lib/rememberedCard";
import { useInfiniteQuery, useQuery, useQueryClient } from "../../lib/useQuery";
import { CardContext } from "../../components/entry/CardContext";
import { CardNote } from "../../components/entry/CardNote";
import { ScrollPane } from "../../components/ScrollPane";
import { EntryDisplay } from "../../components/entry/EntryDisplay";
import { CardModel } from "../../lib/entryModel";
import { DeleteCardDialog } from "./DeleteCardDialog";
import { AlertCircleIcon, StatusIcon, TallCardsIcon } from "../../components/icons";

export const cardStatuses: readonly CardStatus[] = ["learning", "later", "known"];

function PaneMessage(props: { name: string; icon: ComponentChildren; text: string }) {
  return (
    <div data-screen={props.name} class="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-muted-foreground">
      {props.icon}
      <p class="text-sm">{props.text}</p>
    </div>
  );
}

export function CardsEmptyPane() {
  const { t } = useMessages();
  const list = useInfiniteQuery({ ...queries.paginateCards(""), structuralSharing: false });
  const hasCards = (list.data?.pages[0]?.entries.length ?? 0) > 0;
  if (hasCards) return <div data-screen="cards-empty" class="flex-1" />;
  return <PaneMessage name="cards-empty" icon={<TallCardsIcon size={32} />} text={t("cards.noCards.empty")} />;
}

export function CardLoadError() {
  const { t } = useMessages();
  return <PaneMessage name="card-error" icon={<AlertCircleIcon size={32} />} text={t("cards.errorElement.unableToLoad")} />;
}

/** Deletes a card and forgets it as the remembered card; settles when the program has answered. */
export async function deleteCard(cardId: string): Promise<void> {
  await api.deleteCard(cardId);
  if (rememberedCardStore.get() === cardId) forgetRememberedCard();
}

export function StatusControl(props: { status: CardStatus; onChange: (status: CardStatus) => void }) {
  const { t } = useMessages();
  return (
    // Wraps in a narrow pane (the smallest window at the largest text) rather than scroll sideways.
    <div
      role="toolbar"
      aria-label={t("cards.cardPage.status")}
      class="inline-flex max-w-full flex-wrap self-start rounded-lg bg-surface-2 p-1"
    >
      {cardStatuses.map((status) => {
        const pressed = status === props.status;
        return (
          <button
            key={status}
            type="button"
            aria-pressed={pressed}
            onClick={() => pressed || props.onChange(status)}
            class={`inline-flex h-8 items-center gap-1.5 rounded-md px-3 text-sm font-medium transition-colors focus-visible:outline-2 focus-visible:outline-ring ${
              pressed ? "bg-background text-foreground shadow-sm" : "text-foreground/75 hover:text-foreground"
            }`}
          >
            <StatusIcon status={status} size={14} />
            {t(`cards.status.${status}`)}
          </button>
        );
      })}
    </div>
  );
}

function CardDetails(props: { card: ZariCard }) {
  const { t, locale } = useMessages();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const { card } = props;
  const model = useMemo(() => new CardModel(card), [card]);
  const refresh = () => void refreshAll(queryClient);
  const saved = new Intl.DateTimeFormat(locale, { dateStyle: "medium" }).format(new Date(card.inserted_at));
  const remove = () => {
    deleteCard(card.id)
      .then(() => {
        refresh();
        void navigate({ to: "/cards" });
      })
      .catch(() => undefined);
  };
  return (
    <div class="mx-auto flex w-full max-w-2xl flex-col gap-6 p-6">
      <EntryDisplay
        entry={model}
        source={card.lang}
        target={card.target_lang}
        controls={<DeleteCardDialog onDelete={remove} />}
      />
      <hr class="border-border" />
      <CardContext
        headword={card.headword}
        sentence={card.original_sentence}
        url={card.original_url}
        insertedAt={card.inserted_at}
      />
      <CardNote
        notes={card.notes}
        onSave={(notes) =>
          api
            .updateCard({ id: card.id, notes: notes === "" ? null : notes })
            .then(refresh)
            .catch(() => undefined)
        }
      />
      <div class="flex flex-col gap-1.5">
        <h3 class="text-xs font-medium tracking-wide text-muted-foreground uppercase">
          {t("cards.cardPage.status")}
        </h3>
        <StatusControl
          status={card.status}
          onChange={(status) => api.setCardStatus(card.id, status).then(refresh).catch(() => undefined)}
        />
      </div>
      <p class="text-xs text-muted-foreground">{t("cards.cardPage.saved", { date: saved })}</p>
    </div>
  );
}

export function CardScreen() {
  const { cardId = "" } = useParams({ strict: false });
  const shown = useQuery(queries.showCard(cardId));
  if (shown.isError) return <CardLoadError />;
  if (!shown.data) return <div data-screen="card" class="flex-1" />;
  return (
    <ScrollPane shows={shown.data.id} class="min-h-0 flex-1" data-screen="card">
      <CardDetails key={shown.data.id} card={shown.data} />
    </ScrollPane>
  );
}
