// The bridge's forwarder. It runs in the script world "dremin", which the shell adds only to
// frames of the local origin and which page scripts cannot enter: only here are the message
// handler and the per-process key reachable. Each call from the page's bridge goes to the
// native side with the key and this frame's origin; the reply goes back to the page's bridge.
// The shell replaces the placeholder with the key as a JSON string.
(function () {
  "use strict";
  const key = __DREMIN_BRIDGE_KEY__;
  const handler = window.webkit.messageHandlers.dremin;
  const origin = location.origin;
  const target = document;
  target.addEventListener("__dremin_call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") {
      return;
    }
    const newline = detail.indexOf("\n");
    const id = Number(detail.slice(0, newline));
    if (newline < 1 || !Number.isSafeInteger(id)) {
      return;
    }
    const answer = (text) =>
      target.dispatchEvent(new CustomEvent("__dremin_reply", { detail: text }));
    handler.postMessage({ key, origin, id, call: detail.slice(newline + 1) }).then(answer, (error) =>
      answer(JSON.stringify({ id, ok: false, value: String(error && error.message ? error.message : error) })),
    );
  });
})();
