// The sign-in flow shared by onboarding and the settings dialog: the program opens the sign-in
// page in the system browser and reports back by event; a code shown in the browser can be pasted
// instead. The code is only ever sent to the program: never logged, stored or shown.
import { useEffect, useRef, useState } from "preact/compat";
import { shell } from "../bridge/contract";
import { api } from "./api";
import { refreshAll } from "./queries";
import { useQueryClient } from "./useQuery";

export type LoginStatus = "idle" | "waiting" | "failed";

export interface BrowserLogin {
  status: LoginStatus;
  submittingCode: boolean;
  start(): void;
  submitCode(code: string): Promise<void>;
  reset(): void;
}

export function useBrowserLogin(onComplete: () => void): BrowserLogin {
  const queryClient = useQueryClient();
  const [status, setStatus] = useState<LoginStatus>("idle");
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
    submittingCode,
    start() {
      setStatus("waiting");
      api.startBrowserLogin().catch(() => setStatus("failed"));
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
    reset: () => setStatus("idle"),
  };
}
