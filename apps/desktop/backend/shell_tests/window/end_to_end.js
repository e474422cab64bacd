// The end-to-end run's hands in the page: reports the program's events as they arrive and carries
// out the steps the driver sends (wait for, wait until gone, click, type into, choose), each on the
// real interface through the DOM, as a user's pointer and keyboard would. Every wait is for what
// the screen shows, bounded by the step's time-out; a step that times out replies what the screen
// showed instead.
(async () => {
  const host = window.__nemlo;
  if (!host || window.top !== window) return;
  const report = (name, value) => host.invoke("test_report", { name, value });
  for (const event of ["deep_link", "login_complete", "login_failed", "cards_sync_started",
    "cards_sync_completed", "dictionary_sync_status"]) {
    host.listen(event, (payload) => report("event", { event, payload, at: Date.now() }));
  }

  const visible = (element) => {
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== "hidden";
  };
  // The first visible element that matches the selector and whose text (or label) holds `text`.
  const find = (step) => {
    for (const element of document.querySelectorAll(step.selector)) {
      if (!visible(element)) continue;
      if (step.enabled && (element.disabled || element.getAttribute("aria-disabled") === "true")) continue;
      const said = `${element.textContent} ${element.getAttribute("aria-label") ?? ""}`;
      if (step.text === undefined || said.includes(step.text)) return element;
    }
    return null;
  };
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const onScreen = () => {
    const screens = [...document.querySelectorAll("[data-screen]")].map((e) => e.dataset.screen);
    const text = (document.body?.innerText ?? "").replace(/\s+/g, " ").slice(0, 400);
    return `screen ${JSON.stringify(screens)} at ${location.pathname}${location.search}, showing "${text}"`;
  };
  const waitFor = async (step) => {
    const deadline = Date.now() + (step.timeout ?? 20) * 1000;
    for (;;) {
      const element = find(step);
      if (element) return element;
      if (Date.now() > deadline) {
        const what = step.text === undefined ? step.selector : `${step.selector} with "${step.text}"`;
        throw new Error(`nothing matched ${what} within ${step.timeout ?? 20} s; ${onScreen()}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  // A pointer press and release at the element's centre, then the click, as a mouse gives them.
  const click = (element) => {
    const box = element.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, composed: true, view: window, detail: 1, button: 0,
      clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    element.dispatchEvent(new PointerEvent("pointerdown", { ...at, pointerType: "mouse", isPrimary: true }));
    element.dispatchEvent(new MouseEvent("mousedown", at));
    if (typeof element.focus === "function") element.focus();
    element.dispatchEvent(new PointerEvent("pointerup", { ...at, pointerType: "mouse", isPrimary: true }));
    element.dispatchEvent(new MouseEvent("mouseup", at));
    element.dispatchEvent(new MouseEvent("click", at));
  };
  const setValue = (element, value) => {
    const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype
      : element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, value);
  };
  // Typing: focus, then the text in one input event; Enter submits the field's form as the key does.
  const type = async (element, text, enter) => {
    element.focus();
    setValue(element, text);
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
    if (!enter) return;
    // The key comes after the typed text is on screen, as a user's does.
    await nextFrame();
    await nextFrame();
    const key = { key: "Enter", code: "Enter", keyCode: 13, bubbles: true, cancelable: true };
    const allowed = element.dispatchEvent(new KeyboardEvent("keydown", key));
    if (allowed && element.form) element.form.requestSubmit();
    element.dispatchEvent(new KeyboardEvent("keyup", key));
  };

  // A 3x3 square of a colour the driver names, in the bottom-left corner above everything (inside
  // an open modal dialog, which covers the rest): once a capture of the screen holds it, the screen
  // shows every change made before it was set.
  const marker = document.createElement("div");
  marker.setAttribute("aria-hidden", "true");
  marker.style.cssText = "position:fixed;left:0;bottom:0;width:3px;height:3px;z-index:2147483647;" +
    "pointer-events:none;margin:0;padding:0;border:0";
  const mark = (rgb) => {
    marker.style.background = `rgb(${rgb.join(",")})`;
    const dialogs = document.querySelectorAll("dialog[open]");
    (dialogs.length > 0 ? dialogs[dialogs.length - 1] : document.body).append(marker);
  };

  await report("ready", true);
  for (;;) {
    let step;
    try {
      step = await host.invoke("test_step", {});
    } catch {
      return;
    }
    try {
      let value = null;
      if (step.action === "wait") {
        value = (await waitFor(step)).textContent.replace(/\s+/g, " ").trim();
      } else if (step.action === "click") {
        click(await waitFor({ ...step, enabled: true }));
      } else if (step.action === "type") {
        await type(await waitFor(step), step.value, step.enter === true);
      } else if (step.action === "choose") {
        const element = await waitFor(step);
        setValue(element, step.value);
        element.dispatchEvent(new Event("change", { bubbles: true }));
      } else if (step.action === "gone") {
        const deadline = Date.now() + (step.timeout ?? 20) * 1000;
        while (find(step)) {
          if (Date.now() > deadline) throw new Error(`${step.selector} still shown; ${onScreen()}`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      } else if (step.action === "count") {
        value = [...document.querySelectorAll(step.selector)].filter(visible).length;
      } else if (step.action === "mark") {
        mark(step.rgb);
      } else if (step.action === "invoke") {
        value = await host.invoke(step.cmd, step.args || {});
      } else {
        throw new Error(`unknown step ${JSON.stringify(step)}`);
      }
      // Two frames: what the step changed is laid out and painted before the driver looks.
      await nextFrame();
      await nextFrame();
      await report("reply", { ok: true, value, screen: onScreen() });
    } catch (error) {
      await report("reply", { ok: false, value: String(error?.message ?? error), screen: onScreen() });
    }
  }
})();
