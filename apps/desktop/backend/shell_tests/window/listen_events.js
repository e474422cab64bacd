// Reports every event of the program the page receives, and steps the test asks for.
(async () => {
  const host = window.__nemlo;
  if (!host || window.top !== window) return;
  const report = (name, value) => host.invoke("test_report", { name, value });
  for (const event of ["deep_link", "db_changed", "login_complete", "login_failed",
    "cards_sync_started", "cards_sync_completed", "dictionary_sync_status"]) {
    host.listen(event, (payload) => report("event", { event, payload, at: Date.now() }));
  }
  await report("ready", true);
  for (;;) {
    let step;
    try {
      step = await host.invoke("test_step", {});
    } catch {
      return;
    }
    try {
      if (step.action === "invoke") {
        await report("reply", { ok: true, value: await host.invoke(step.cmd, step.args || {}) });
      } else if (step.action === "check") {
        await report("reply", { ok: true, value: await host.updater.check() });
      } else if (step.action === "install") {
        const progress = [];
        await host.updater.downloadAndInstall((event) => progress.push(event.event));
        await report("reply", { ok: true, value: progress.filter((e, i, all) => all.indexOf(e) === i) });
      } else if (step.action === "wait_render") {
        const root = document.getElementById("root");
        while (!root || !root.querySelector("[data-screen]")) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        await report("reply", { ok: true, value: root.querySelector("[data-screen]").dataset.screen });
      } else if (step.action === "page_size") {
        await report("reply", { ok: true, value: { width: window.innerWidth, height: window.innerHeight } });
      } else if (step.action === "set_storage") {
        localStorage.setItem(step.key, step.value);
        await report("reply", { ok: true, value: null });
      } else if (step.action === "get_storage") {
        await report("reply", { ok: true, value: localStorage.getItem(step.key) });
      } else if (step.action === "restart") {
        await report("reply", { ok: true, value: await host.process.restart() });
      }
    } catch (error) {
      await report("reply", { ok: false, value: String(error) });
    }
  }
})();
