// Drives the bridge from our own page: replies, errors, refused messages, ordered events, refused
// navigations and windows.
(async () => {
  const host = window.__nemlo;
  if (!host || window.top !== window) return;
  const report = (name, value) => host.invoke("test_report", { name, value });
  const events = [];
  host.listen("test_event", (payload) => events.push(payload));
  await report("echo", await host.invoke("test_echo", { text: "h\u00e9llo \u2028 </script>", n: 1 }));
  let unknown = null;
  try {
    await host.invoke("no_such_command", {});
  } catch (error) {
    unknown = error;
  }
  await report("unknown", unknown);
  // What a script of another frame or origin can send: no token.
  window.webkit.messageHandlers.nemlo.postMessage(
    JSON.stringify({ id: 1000000, cmd: "test_report", args: { name: "forged", value: 1 } }));
  const count = await host.invoke("test_events", { count: 200 });
  await new Promise((resolve) => setTimeout(resolve, 300));
  await report("events", { count, received: events.length, ordered: events.every((v, i) => v === i) });
  let refused = null;
  try {
    await host.opener.openUrl("file:///etc/passwd");
  } catch (error) {
    refused = error;
  }
  await report("opener_refused", refused);
  await report("new_window", window.open("https://example.com/") === null);
  await report("platform", host.platform);
  await report("replaceable", (() => { try { window.__nemlo = {}; } catch { } return window.__nemlo !== host; })());
  // The interface's stylesheet was accepted (WebKit refuses one whose type it does not take).
  const sheets = [...document.querySelectorAll('link[rel="stylesheet"]')];
  await Promise.all(sheets.map((link) => link.sheet ? null : new Promise((resolve) => {
    link.addEventListener("load", resolve);
    link.addEventListener("error", resolve);
  })));
  await report("styled", sheets.length > 0 &&
    sheets.every((link) => link.sheet !== null && link.sheet.cssRules.length > 0) &&
    getComputedStyle(document.body).margin === "0px");
  location.href = "https://example.com/elsewhere";
  await new Promise((resolve) => setTimeout(resolve, 500));
  await report("location", location.href);
  await report("done", true);
})();
