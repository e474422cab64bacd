// Toasts: `showToast` queues a short message; the viewport in the view tree shows the queue with
// the headless kit's accessible toast (announced politely, dismissed after a while or by swipe).
import * as Toast from "@radix-ui/react-toast";
import { createStore, useStore } from "../lib/store";

export interface ToastMessage {
  id: number;
  kind: "info" | "error";
  title: string;
  description?: string;
}

const toastStore = createStore<ToastMessage[]>([]);
let nextId = 1;

export function showToast(message: Omit<ToastMessage, "id">): void {
  toastStore.set([...toastStore.get(), { ...message, id: nextId++ }]);
}

function dismiss(id: number): void {
  toastStore.set(toastStore.get().filter((toast) => toast.id !== id));
}

export function ToastViewport() {
  const toasts = useStore(toastStore);
  return (
    <Toast.Provider swipeDirection="right" duration={5000}>
      {toasts.map((toast) => (
        <Toast.Root
          key={toast.id}
          type={toast.kind === "error" ? "foreground" : "background"}
          onOpenChange={(open: boolean) => open || dismiss(toast.id)}
          className={`rounded-lg border p-3 shadow-lg ${
            toast.kind === "error"
              ? "border-destructive bg-destructive text-destructive-foreground"
              : "border-border bg-popover text-popover-foreground"
          }`}
        >
          <Toast.Title className="text-sm font-semibold">{toast.title}</Toast.Title>
          {toast.description && (
            <Toast.Description className="text-sm">{toast.description}</Toast.Description>
          )}
        </Toast.Root>
      ))}
      <Toast.Viewport className="fixed right-4 bottom-4 z-50 flex w-80 flex-col gap-2 outline-none" />
    </Toast.Provider>
  );
}
