// The view tree: query cache, messages, context menu, tooltips, the router and the toasts.
import type { QueryClient } from "@tanstack/query-core";
import * as Tooltip from "@radix-ui/react-tooltip";
import { RouterProvider } from "@tanstack/react-router";
import { useEffect } from "preact/compat";
import { shell } from "./bridge/contract";
import { ToastViewport } from "./components/Toaster";
import { installContextMenu, installDragRegions } from "./lib/contextMenu";
import { QueryClientContext } from "./lib/useQuery";
import { MessageProvider, useMessages } from "./i18n/messages";
import type { AppRouter } from "./router";

function ContextMenuHandler() {
  const { t } = useMessages();
  useEffect(() => {
    const host = shell();
    const removeMenu = installContextMenu(host, () => t("common.contextmenu.copy"));
    const removeDrag = installDragRegions(host);
    return () => {
      removeMenu();
      removeDrag();
    };
  }, [t]);
  return null;
}

export function App(props: { queryClient: QueryClient; router: AppRouter }) {
  return (
    <QueryClientContext.Provider value={props.queryClient}>
      <MessageProvider>
        <ContextMenuHandler />
        <Tooltip.Provider delayDuration={0}>
          <RouterProvider router={props.router} />
          <ToastViewport />
        </Tooltip.Provider>
      </MessageProvider>
    </QueryClientContext.Provider>
  );
}
