// The error screen: shown for an error while loading or rendering a route and for a path that
// matches no route. The message goes to the crash-report client.
import { Link } from "@tanstack/react-router";
import { useEffect } from "preact/compat";
import { captureError } from "../lib/crash";
import { useMessages } from "../i18n/messages";

export function errorMessage(error: unknown): string | null {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) {
    const { message } = error as { message: unknown };
    return typeof message === "string" ? message : null;
  }
  return null;
}

export function ErrorFallback({ error }: { error: unknown }) {
  const { t } = useMessages();
  const message = errorMessage(error);
  useEffect(() => {
    if (message) captureError(message, { location: "error-fallback" });
  }, [message]);
  return (
    <div
      data-drag-region
      role="alert"
      class="flex h-full w-full flex-col items-center justify-center gap-4 p-8"
    >
      <h1 class="text-xl font-semibold">{t("root.errorFallback.unexpectedError")}</h1>
      {message && (
        <pre class="max-h-64 w-full max-w-xl overflow-auto rounded-lg border border-border bg-muted p-3 text-sm whitespace-pre-wrap text-muted-foreground">
          {message}
        </pre>
      )}
      <Link to="/" className="text-link underline">
        {t("root.errorFallback.reload")}
      </Link>
    </div>
  );
}

export function NotFound() {
  return <ErrorFallback error="Page not found" />;
}
