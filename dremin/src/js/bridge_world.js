// The bridge's forwarder. It runs in the script world "dremin", which the shell adds only to
// frames of the local origin and which page scripts cannot enter: only here are the message
// handler and the per-process key reachable. Each call from the page's bridge goes to the
// native side with the key, this document's origin and a token naming this document; the reply
// goes back to the page's bridge. Events for this document's listeners come back by the token.
// The shell replaces the placeholder with the key as a JSON string.
(function () {
  "use strict";
  const key = __DREMIN_BRIDGE_KEY__;
  // The document's security origin as the engine keeps it, not the origin of its address: a
  // sandboxed frame showing a page of the local origin has the opaque origin "null" and gets
  // no bridge at all.
  const origin = self.origin;
  if (typeof origin !== "string" || origin === "null") {
    return;
  }
  const handler = window.webkit.messageHandlers.dremin;
  const target = document;
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  const frame = Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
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
    handler.postMessage({ key, origin, frame, id, call: detail.slice(newline + 1) }).then(answer, (error) =>
      answer(JSON.stringify({ id, ok: false, value: String(error && error.message ? error.message : error) })),
    );
  });
  // The native side finds this document by walking the frames of its window in this world,
  // where page scripts cannot see or replace this function.
  Object.defineProperty(window, "__dremin_deliver", {
    value: (to, callback, message) => {
      if (to !== frame) {
        return false;
      }
      const detail = JSON.stringify({ callback, message });
      target.dispatchEvent(new CustomEvent("__dremin_event", { detail }));
      return true;
    },
  });
})();
