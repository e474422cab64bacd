import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import { CardContext } from "../../src/components/entry/CardContext";
import { CardNote } from "../../src/components/entry/CardNote";
import { AudioPlayer } from "../../src/components/entry/AudioPlayer";
import type { ZariSound } from "../../src/lib/records";

let fake: FakeControls;
let root: HTMLElement;
beforeEach(() => {
  fake = installFakeShell();
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});

const show = (node: preact.ComponentChild) => act(() => render(node, root));

describe("card context", () => {
  test("the headword is bold in the sentence, matched without regard to case, as text only", () => {
    show(<CardContext headword="ran" sentence="<img src=x onerror=alert(1)> I Ran home" url={null} insertedAt="2025-03-04T05:06:07Z" />);
    const sentence = root.querySelector('[data-part="context-sentence"]')!;
    expect(sentence.querySelector("strong")?.textContent).toBe("Ran");
    expect(sentence.querySelector("img")).toBeNull();
    expect(sentence.textContent).toBe("<img src=x onerror=alert(1)> I Ran home");
  });

  test.each([
    ["https://www.example.com/news?id=1", "example.com"],
    ["http://blog.example.org/", "blog.example.org"],
    ["javascript:alert(document.cookie)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["not a url", null],
  ])("the source link of %s", async (url, host) => {
    show(<CardContext headword="run" sentence="I run" url={url} insertedAt="2025-03-04T05:06:07Z" />);
    const link = root.querySelector<HTMLAnchorElement>('[data-part="context-link"]');
    expect(link?.textContent ?? null).toBe(host);
    if (link) {
      await act(() => link.click());
      expect(fake.openedUrls).toEqual([url]);
    }
  });

  test("nothing shows without a sentence", () => {
    show(<CardContext headword="run" sentence="" url="https://example.com" insertedAt="2025-03-04T05:06:07Z" />);
    expect(root.innerHTML).toBe("");
  });
});

describe("audio player", () => {
  const sound = (id: number, mp3_url: string): ZariSound => ({
    id,
    pronunciation_id: 0,
    voice: "Joanna",
    key: `k${id}.mp3`,
    sequence: id,
    gender: "female",
    mp3_url,
  });

  test("a sound without a URL gets no play button", () => {
    show(<AudioPlayer sounds={[sound(1, "http://127.0.0.1:47800/files/k1.mp3"), sound(2, "")]} />);
    expect([...root.querySelectorAll("button")].map((b) => b.dataset.sound)).toEqual([
      "http://127.0.0.1:47800/files/k1.mp3",
    ]);
    show(<AudioPlayer sounds={[sound(2, "")]} />);
    expect(root.querySelector("button")).toBeNull();
  });
});

describe("card note", () => {
  const field = () => root.querySelector("textarea")!;
  const type = (text: string) =>
    act(() => {
      field().value = text;
      field().dispatchEvent(new Event("input", { bubbles: true }));
    });
  const leave = () =>
    act(() => {
      field().dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
  const press = (key: string, init: KeyboardEventInit = {}) =>
    act(() => {
      field().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init }));
    });

  test.each([
    ["spaces clear a stored note", "old", "   ", [""]],
    ["spaces save nothing over an empty note", null, "   ", []],
    ["the trimmed text is saved", "old", "  new note \n", ["new note"]],
    ["an unchanged text is not saved", "same", " same ", []],
  ])("%s", async (_name, stored, typed, saves) => {
    const onSave = vi.fn();
    show(<CardNote notes={stored} onSave={onSave} />);
    await type(typed);
    await leave();
    expect(onSave.mock.calls.map(([text]) => text)).toEqual(saves);
  });

  test("Escape restores the stored note and saves nothing; its keys stay in the field", async () => {
    const onSave = vi.fn();
    const pageKeys = vi.fn();
    document.addEventListener("keydown", pageKeys);
    show(<CardNote notes="kept" onSave={onSave} />);
    await type("changed");
    await press("Escape");
    await leave();
    document.removeEventListener("keydown", pageKeys);
    expect(field().value).toBe("kept");
    expect(onSave).not.toHaveBeenCalled();
    expect(pageKeys).not.toHaveBeenCalled();
  });
});

describe("page source", () => {
  // Dictionary and user text must never reach an HTML parser of the page.
  const sinks = /\b(innerHTML|outerHTML|insertAdjacentHTML|dangerouslySetInnerHTML)\b/;
  const srcDir = join(process.cwd(), "src");
  const files = (dir: string): string[] =>
    readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? files(path) : /\.tsx?$/.test(name) ? [path] : [];
    });

  test("has no HTML sink", () => {
    const offending = files(srcDir).filter((path) => sinks.test(readFileSync(path, "utf8")));
    expect(offending).toEqual([]);
  });
});
