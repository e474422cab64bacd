// Benchmark page script: sends the mark "first_render" on the first frame painted after the
// interface put its content into #root, then opens the dictionary screen and reports when idle.
(() => {
  const host = window.__nemlo;
  if (!host || window.top !== window) return;
  if (sessionStorage.getItem("bench-marked")) {
    setTimeout(() => host.invoke("test_report", { name: "idle", value: location.pathname }), 5000);
    return;
  }
  const root = document.getElementById("root");
  const marked = () => {
    sessionStorage.setItem("bench-marked", "1");
    host.invoke("test_mark", { name: "first_render" }).then(() => location.replace("/dict/eng"));
  };
  const check = () => {
    if (root && root.childElementCount > 0) {
      requestAnimationFrame(() => requestAnimationFrame(marked));
      return true;
    }
    return false;
  };
  if (!check()) {
    const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
    observer.observe(root || document.documentElement, { childList: true, subtree: true });
  }
})();
