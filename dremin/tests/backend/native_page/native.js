// Listens to the events that native code emits from its threads (through the main thread),
// then reports what it heard through the bridge.
(async function () {
  "use strict";
  const THREADS = 4;
  const POSTS = 50;
  // The text every event carries; native code sends the same.
  const TEXT = "quote \" backslash \\ </script> ' \u2028 ${x} ✓";
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const register = window.__DREMIN_CALLBACKS__.register;
  const next = new Map();
  let ticks = 0;
  let inOrder = true;
  let intact = true;
  let stray = 0;
  let heardAll;
  const all = new Promise((resolve) => (heardAll = resolve));
  const tick = register((event) => {
    const { thread, n, text } = event.payload;
    if ((next.get(thread) ?? 0) !== n) inOrder = false;
    next.set(thread, n + 1);
    if (text !== TEXT || event.event !== "tick") intact = false;
    ticks += 1;
    if (ticks === THREADS * POSTS) heardAll();
  });
  // Native code never emits this one.
  const other = register(() => (stray += 1));
  try {
    await invoke("plugin:event|listen", { event: "tick", target: null, handler: tick });
    await invoke("plugin:event|listen", { event: "other", target: null, handler: other });
    const refusals = await invoke("start", {});
    await all;
    // A typed command that answers from a thread of its own, and its argument check.
    const later = await invoke("sum_later", { a: 40, b: 2 });
    const refusedLater = await invoke("sum_later", { a: "x", b: 2 }).then(
      () => "answered",
      (error) => String(error),
    );
    // Longer than the app takes (64 KiB): refused before it reaches the app's handler.
    const tooLong = await invoke("unheard", { text: "x".repeat(70000) }).then(
      () => "answered",
      (error) => String(error),
    );
    await invoke("report", {
      report: { ticks, inOrder, intact, stray, refusals, tooLong, later, refusedLater },
    });
  } catch (error) {
    await invoke("report", { report: { failed: String(error) } });
  }
})();
