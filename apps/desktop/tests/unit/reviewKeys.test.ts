import { describe, expect, test } from "vitest";
import { acceptsKey } from "../../src/routes/review/keys";

const element = (html: string): HTMLElement => {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  document.body.append(holder);
  return holder.querySelector("[data-target]") ?? (holder.firstElementChild as HTMLElement);
};

const press = (init: KeyboardEventInit & { keyCode?: number }, target: EventTarget = document.body) => {
  const event = new KeyboardEvent("keydown", init);
  if (init.keyCode !== undefined) Object.defineProperty(event, "keyCode", { value: init.keyCode });
  Object.defineProperty(event, "target", { value: target });
  return event;
};

describe("review keys", () => {
  const answer = element('<input name="answer">');
  test.each([
    ["a plain key on the page", press({ key: " " }), true],
    ["Enter in the view's own answer field", press({ key: "Enter" }, answer), true],
    ["a key on a checkbox", press({ key: "1" }, element('<input type="checkbox">')), true],
    ["an auto-repeat", press({ key: " ", repeat: true }), false],
    ["an auto-repeat in the own field", press({ key: "Enter", repeat: true }, answer), false],
    ["a key of a composition", press({ key: "Enter", isComposing: true }, answer), false],
    ["the input method's key code alone", press({ key: "Enter", keyCode: 229 }, answer), false],
    ["the input method's key code on the page", press({ key: "1", keyCode: 229 }), false],
    ["a key typed into another text field", press({ key: "1" }, element("<input>")), false],
    ["a key typed into a note", press({ key: "1" }, element("<textarea></textarea>")), false],
    ["Enter on a button", press({ key: "Enter" }, element("<button>Next</button>")), false],
    ["Enter inside a link", press({ key: "Enter" }, element('<a href="/x"><span data-target>x</span></a>')), false],
    ["Enter on a switch", press({ key: "Enter" }, element('<span role="switch"></span>')), false],
    ["a space on a button", press({ key: " " }, element("<button>Next</button>")), true],
  ])("%s", (_name, event, accepted) => {
    expect(acceptsKey(event, answer)).toBe(accepted);
  });
});
