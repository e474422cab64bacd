// One play button per sound: named "Play", with the voice's gender as its tooltip, showing that it
// plays from the start of playback to its end.
import { useMessages } from "../../i18n/messages";
import { playSound, playingStore } from "../../lib/audio";
import type { ZariSound } from "../../lib/records";
import { useStore } from "../../lib/store";
import { SpeakerIcon, SpeakerPlayingIcon } from "../icons";
import { Tip } from "../ui";

function PlayButton({ sound }: { sound: ZariSound }) {
  const { t } = useMessages();
  const playing = useStore(playingStore);
  const active = playing !== null && playing === new URL(sound.mp3_url, location.href).href;
  const button = (
    <button
      type="button"
      aria-label={t("common.audioPlayer.play")}
      aria-pressed={active}
      data-sound={sound.mp3_url}
      data-gender={sound.gender}
      onClick={() => void playSound(sound.mp3_url)}
      class={`inline-flex h-7 w-7 items-center justify-center rounded-full transition-colors hover:bg-soft ${
        active ? "bg-soft text-primary-text" : "text-icon"
      } ${sound.gender === "female" ? "ring-1 ring-border ring-inset" : ""}`}
    >
      {active ? <SpeakerPlayingIcon /> : <SpeakerIcon />}
    </button>
  );
  if (sound.gender !== "male" && sound.gender !== "female") return button;
  return <Tip text={t(`common.audioPlayer.${sound.gender}`)}>{button}</Tip>;
}

export function AudioPlayer({ sounds }: { sounds: ZariSound[] }) {
  // A sound the program gave no URL (its file key names no file) cannot be played.
  const playable = sounds.filter((sound) => sound.mp3_url !== "");
  if (playable.length === 0) return null;
  return (
    <span class="inline-flex items-center gap-0.5">
      {playable.map((sound) => (
        <PlayButton key={sound.id} sound={sound} />
      ))}
    </span>
  );
}
