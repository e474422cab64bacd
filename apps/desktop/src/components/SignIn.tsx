// Sign-in pieces: the login-code form, the settings screen's sign-in control with its dialog, and
// the sign-out control with its confirmation.
import { useEffect, useRef, useState } from "preact/compat";
import { useMessages } from "../i18n/messages";
import { api } from "../lib/api";
import { useBrowserLogin, type BrowserLogin } from "../lib/browserLogin";
import { forgetRememberedCard } from "../lib/rememberedCard";
import { refreshAll } from "../lib/queries";
import { useQueryClient } from "../lib/useQuery";
import { AlertIcon, ExternalIcon, Spinner } from "./icons";
import { Alert, Button, Dialog } from "./ui";

export const loginCodeFieldId = "login-code";

export function LoginCodeForm({ login }: { login: BrowserLogin }) {
  const { t } = useMessages();
  const [code, setCode] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const blank = code.trim() === "";
  // With no browser opened, the code the page shows is the only way in: the field takes the focus.
  useEffect(() => {
    if (login.status === "unopened") field.current?.focus();
  }, [login.status]);
  return (
    <form
      data-part="login-code"
      class="flex flex-col gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        if (blank || login.submittingCode) return;
        void login.submitCode(code);
      }}
    >
      <label for={loginCodeFieldId} class="text-sm text-muted-foreground">
        {t("common.loginCodeForm.label")}
      </label>
      <div class="flex gap-2">
        <input
          ref={field}
          id={loginCodeFieldId}
          name="code"
          autocomplete="off"
          autocapitalize="off"
          spellcheck={false}
          value={code}
          onInput={(event) => setCode(event.currentTarget.value)}
          class="h-9 min-w-0 flex-1 rounded-md border border-input bg-background px-3 font-mono text-sm focus:border-ring focus:outline-none"
        />
        <Button type="submit" variant="primary" disabled={login.submittingCode} aria-disabled={blank || undefined}>
          {login.submittingCode && <Spinner />}
          {t("common.loginCodeForm.submit")}
        </Button>
      </div>
    </form>
  );
}

export function FailedSignIn({ text }: { text: string }) {
  return (
    <Alert tone="destructive" icon={<AlertIcon />}>
      {text}
    </Alert>
  );
}

/** Says that no browser could be opened, gives the sign-in page's address to open by hand and
 *  points to the code field below. */
export function UnopenedBrowser({ address }: { address: string }) {
  const { t } = useMessages();
  return (
    <Alert tone="info" icon={<AlertIcon />}>
      <div data-part="unopened-browser" class="flex flex-col gap-1.5">
        <p class="font-medium">{t("common.unopenedBrowser.title")}</p>
        <p class="text-muted-foreground">{t("common.unopenedBrowser.openByHand")}</p>
        <code class="block rounded bg-surface-2 px-2 py-1 font-mono text-xs break-all select-all">{address}</code>
        <p class="text-muted-foreground">{t("common.unopenedBrowser.enterCode")}</p>
      </div>
    </Alert>
  );
}

export function SignInControl() {
  const { t } = useMessages();
  const [open, setOpen] = useState(false);
  const login = useBrowserLogin(() => setOpen(false));
  return (
    <div data-part="sign-in" class="flex items-center justify-between gap-4 rounded-lg border border-border bg-card px-4 py-3">
      <p class="text-sm text-muted-foreground">{t("settings.signInDialog.description")}</p>
      <Button
        variant="primary"
        onClick={() => {
          setOpen(true);
          login.start();
        }}
      >
        {t("settings.signInDialog.logIn")}
      </Button>
      <Dialog
        name="sign-in"
        open={open}
        onClose={() => {
          setOpen(false);
          login.reset();
        }}
        title={t("settings.signInDialog.title")}
      >
        {login.status === "failed" && <FailedSignIn text={t("settings.signInDialog.failed")} />}
        {login.address && <UnopenedBrowser address={login.address} />}
        <div class="flex items-center justify-between gap-3 rounded-lg bg-surface-2 px-3 py-2.5">
          <p class="flex items-center gap-2 text-sm">
            {login.status === "waiting" && <Spinner class="text-primary-text" />}
            {t("settings.signInDialog.waiting")}
          </p>
          <Button variant="outline" size="sm" onClick={login.start}>
            <ExternalIcon size={13} />
            {t("settings.signInDialog.reopen")}
          </Button>
        </div>
        <LoginCodeForm login={login} />
      </Dialog>
    </div>
  );
}

export function SignOutControl() {
  const { t } = useMessages();
  const queryClient = useQueryClient();
  const [open, setOpen] = useState(false);
  return (
    <div>
      <Button variant="outline" class="text-destructive-text!" data-part="sign-out" onClick={() => setOpen(true)}>
        {t("settings.signOutDialog.logOut")}
      </Button>
      <Dialog
        name="sign-out"
        open={open}
        onClose={() => setOpen(false)}
        title={t("settings.signOutDialog.title")}
        description={t("settings.signOutDialog.description")}
      >
        <div class="flex justify-end gap-2">
          <Button variant="outline" onClick={() => setOpen(false)}>
            {t("settings.signOutDialog.cancel")}
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              setOpen(false);
              api
                .logout()
                .then(() => {
                  forgetRememberedCard();
                  return refreshAll(queryClient);
                })
                .catch(() => undefined);
            }}
          >
            {t("settings.signOutDialog.signOut")}
          </Button>
        </div>
      </Dialog>
    </div>
  );
}
