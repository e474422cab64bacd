// The sign-in flow shared by onboarding and the settings dialog: the program opens the sign-in
// page in the system browser and reports back by event; a code shown in the browser can be pasted
// instead. The code is only ever sent to the program: never logged, stored or shown.
import { useEffect, useRef, useState } from "preact/compat";
import { shell } from "../bridge/contract";
import { api } from "./api";
import { refreshAll } from "./queries";
import { useQueryClient } from "./useQuery";

/** "unopened": no browser could be opened, so the sign-in page's address is to be opened by hand
 *  and the code it shows typed in. */
export type LoginStatus = "idle" | "waiting" | "failed" | "unopened";

export interface BrowserLogin {
  status: LoginStatus;
  /** The sign-in page's address, when no browser could open it. */
  address: string | null;
  submittingCode: boolean;
  start(): void;
  submitCode(code: string): Promise<void>;
  reset(): void;
}

/** The web address in the program's failure to open one (`cannot open "URL": reason`), or null
 *  for any other failure. */
export function unopenedAddress(error: unknown): string | null {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return /^cannot open "(https?:\/\/[^"\s]+)"/.exec(text)?.[1] ?? null;
}

export function useBrowserLogin(onComplete: () => void): BrowserLogin {
  const queryClient = useQueryClient();
  const [status, setStatus] = useState<LoginStatus>("idle");
  const [address, setAddress] = useState<string | null>(null);
  const [submittingCode, setSubmittingCode] = useState(false);
  const complete = useRef(onComplete);
  complete.current = onComplete;
  useEffect(() => {
    const host = shell();
    const removeComplete = host.listen("login_complete", () => {
      void refreshAll(queryClient).then(() => complete.current());
    });
    const removeFailed = host.listen("login_failed", () => setStatus("failed"));
    return () => {
      removeComplete();
      removeFailed();
    };
  }, [queryClient]);
  return {
    status,
    address,
    submittingCode,
    start() {
      setStatus("waiting");
      setAddress(null);
      api.startBrowserLogin().catch((error: unknown) => {
        const unopened = unopenedAddress(error);
        setAddress(unopened);
        setStatus(unopened ? "unopened" : "failed");
      });
    },
    async submitCode(code) {
      setSubmittingCode(true);
      try {
        await api.submitLoginCode(code.trim());
        await refreshAll(queryClient);
        complete.current();
      } catch {
        // The program's error text may echo what was sent; only the failure is shown.
        setStatus("failed");
      } finally {
        setSubmittingCode(false);
      }
    },
    reset() {
      setStatus("idle");
      setAddress(null);
    },
  };
}
