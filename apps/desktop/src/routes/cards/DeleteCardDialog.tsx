// The delete dialog shared by the card page, the dictionary screen and the review: the caller's
// control opens it (by default an "Unsave" icon button); "Delete" closes it and runs the caller's
// delete action, "Cancel" only closes it.
import type { ComponentChildren } from "preact";
import { useState } from "preact/compat";
import { useMessages } from "../../i18n/messages";
import { Dialog, button } from "./Dialog";
import { TrashIcon } from "../../components/icons";

export interface DeleteCardDialogProps {
  onDelete: () => void;
  /** The control that opens the dialog, given the function that opens it. */
  trigger?: (open: () => void) => ComponentChildren;
  /** Called when the dialog closes, whichever button closed it. */
  onClosed?: () => void;
}

export function DeleteCardDialog(props: DeleteCardDialogProps) {
  const { t } = useMessages();
  const [open, setOpen] = useState(false);
  const close = () => {
    setOpen(false);
    props.onClosed?.();
  };
  const show = () => setOpen(true);
  return (
    <>
      {props.trigger ? (
        props.trigger(show)
      ) : (
        <button
          type="button"
          aria-label={t("common.deleteCardDialog.unsave")}
          title={t("common.deleteCardDialog.unsave")}
          class={button("ghostIcon")}
          onClick={show}
        >
          <TrashIcon />
        </button>
      )}
      <Dialog
        name="delete-card"
        open={open}
        onClose={close}
        title={t("common.deleteCardDialog.title")}
        description={t("common.deleteCardDialog.description")}
      >
        <div class="mt-5 flex justify-end gap-2">
          <button type="button" class={button("outline")} onClick={close}>
            {t("common.deleteCardDialog.cancel")}
          </button>
          <button
            type="button"
            class={button("destructive")}
            onClick={() => {
              close();
              props.onDelete();
            }}
          >
            {t("common.deleteCardDialog.delete")}
          </button>
        </div>
      </Dialog>
    </>
  );
}
