// A pane that scrolls its content vertically and starts at its top again whenever what it shows
// changes (`shows`), so a newly picked entry never opens at the previous one's scroll position.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/compat";

export function ScrollPane(props: {
  shows: string | null;
  class?: string;
  children: ComponentChildren;
  [attribute: `data-${string}`]: string | boolean | undefined;
}) {
  const { shows, class: extra, children, ...data } = props;
  const pane = useRef<HTMLDivElement>(null);
  // Before the paint, so the new content is never drawn at the old position.
  useLayoutEffect(() => {
    pane.current?.scrollTo({ top: 0 });
  }, [shows]);
  return (
    <div ref={pane} class={`overflow-y-auto ${extra ?? ""}`} {...data}>
      {children}
    </div>
  );
}
