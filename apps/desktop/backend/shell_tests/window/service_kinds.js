// Calls every shell service with arguments of the wrong kind: each must answer with an error, and
// the program must live on to answer the next call.
(async () => {
  const host = window.__nemlo;
  if (!host || window.top !== window) return;
  const report = (name, value) => host.invoke("test_report", { name, value });
  const calls = [
    ["plugin:opener|open_url", { url: 5 }],
    ["plugin:opener|open_url", {}],
    ["plugin:menu|popup", { items: 5 }],
    ["plugin:menu|popup", { items: [{ id: "copy", label: 5 }] }],
    ["plugin:menu|popup", { items: [{ id: 5, label: "Copy" }] }],
    ["plugin:menu|popup", { items: ["copy"] }],
    ["plugin:updater|check", 5],
    ["plugin:updater|download_and_install", [1]],
    ["plugin:process|restart", "now"],
    ["plugin:window|start_dragging", 1],
    ["plugin:window|toggle_maximize", 3],
    ["plugin:window|set_theme", { theme: 5 }],
    ["plugin:window|set_theme", { theme: "blue" }],
  ];
  const answers = [];
  for (const [cmd, args] of calls) {
    const answer = await Promise.race([
      host.invoke(cmd, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
      new Promise((resolve) => setTimeout(() => resolve({ ok: false, error: "no reply" }), 5000)),
    ]);
    answers.push({ cmd, ...answer });
  }
  await report("answers", answers);
  await report("alive", await host.invoke("test_echo", { still: "here" }));
})();
