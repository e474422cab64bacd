// Benchmark page script, run before the step runner (end_to_end.js): sends the mark "first_render"
// on the first frame painted after the interface put its content into #root, once per window.
(() => {
  const host = window.__nemlo;
  if (!host || window.top !== window || sessionStorage.getItem("bench-marked")) return;
  const root = document.getElementById("root");
  const marked = () => {
    sessionStorage.setItem("bench-marked", "1");
    void host.invoke("test_mark", { name: "first_render" });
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
