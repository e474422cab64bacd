// Where the page stands in the webview's history, for the title bar's back and forward buttons:
// a list of the history keys seen and the position of the current one. Revisiting a known key
// moves there; a new key drops the keys after the position and is appended.
import { useRouterState } from "@tanstack/react-router";
import { useRef } from "preact/compat";

export interface HistoryTrack {
  keys: string[];
  position: number;
}

export const emptyTrack: HistoryTrack = { keys: [], position: -1 };

export function visit(track: HistoryTrack, key: string): HistoryTrack {
  if (track.keys[track.position] === key) return track;
  const known = track.keys.indexOf(key);
  if (known !== -1) return { keys: track.keys, position: known };
  const keys = [...track.keys.slice(0, track.position + 1), key];
  return { keys, position: keys.length - 1 };
}

export const canGoBack = (track: HistoryTrack) => track.position > 0;
export const canGoForward = (track: HistoryTrack) => track.position < track.keys.length - 1;

/** The track of the page's history, following the router's current location. */
export function useHistoryTrack(): HistoryTrack {
  const key = useRouterState({
    select: (state) => {
      const locationState = state.location.state as { __TSR_key?: string; key?: string } | undefined;
      return locationState?.__TSR_key ?? locationState?.key ?? "initial";
    },
  });
  const track = useRef(emptyTrack);
  track.current = visit(track.current, key);
  return track.current;
}
