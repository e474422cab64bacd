// Sound playback through one audio element of the page: a new sound stops the one playing. The
// store holds the URL playing now, so a play button can show it from start to end. A sound that
// cannot be played is skipped without a word.
import { createStore } from "./store";

export const playingStore = createStore<string | null>(null);

let element: HTMLAudioElement | null = null;

function audio(): HTMLAudioElement {
  if (element) return element;
  const created = new Audio();
  created.preload = "auto";
  const stop = () => playingStore.set(null);
  created.addEventListener("ended", stop);
  created.addEventListener("error", stop);
  created.addEventListener("pause", stop);
  created.addEventListener("playing", () => playingStore.set(created.src || null));
  element = created;
  return created;
}

export async function playSound(url: string): Promise<void> {
  const player = audio();
  try {
    player.pause();
    player.src = url;
    await player.play();
  } catch {
    playingStore.set(null);
  }
}
