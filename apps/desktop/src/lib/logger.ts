// The interface's logger: `debug` and `error` go to the webview's console; `backend` lines go to
// the program's log through the `log` command, as {event, ...fields}.
import { api } from "./api";

type Fields = Record<string, unknown>;

function toProgram(level: "info" | "error", event: string, fields: Fields): void {
  // A lost log line must never disturb the interface.
  api.log(level, { ...fields, event }).catch(() => undefined);
}

export const logger = {
  debug: (event: string, fields?: Fields) => console.debug(event, fields ?? {}),
  error: (event: string, fields?: Fields) => console.error(event, fields ?? {}),
  backend: {
    info: (event: string, fields: Fields = {}) => toProgram("info", event, fields),
    error: (event: string, fields: Fields = {}) => toProgram("error", event, fields),
  },
};
