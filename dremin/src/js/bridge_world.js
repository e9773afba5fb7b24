// The bridge's forwarder. It runs in the script world "dremin", which the shell adds only to
// frames of the local origin and which page scripts cannot enter: only here are the message
// handler and the per-process key reachable. Each call from the page's bridge goes to the
// native side with the key, this document's origin and a token naming this document; the reply
// goes back to the page's bridge. Events for this document's listeners come back by the token.
// The page's bridge hands over its end of a message channel at document start, before any page
// script runs; calls and replies travel only on that channel, which no page script can reach.
// A page script may offer a channel of its own later: it is served the same way, so it can
// send calls of its own (as it could through the bridge), but it never hears the bridge's
// calls and never receives events.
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

  function base64Of(bytes) {
    let text = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(text);
  }

  // A call as the page's bridge sends it: [id, call text], or [id, command, ArrayBuffer] for
  // raw bytes. Returns [id, call text], or null for anything else.
  function callOf(data) {
    if (!Array.isArray(data) || !Number.isSafeInteger(data[0])) {
      return null;
    }
    if (data.length === 2 && typeof data[1] === "string") {
      return data;
    }
    if (data.length === 3 && typeof data[1] === "string" && data[2] instanceof ArrayBuffer) {
      const args = base64Of(new Uint8Array(data[2]));
      return [data[0], JSON.stringify({ cmd: data[1], kind: "bytes", args })];
    }
    return null;
  }

  function serve(port) {
    port.onmessage = (event) => {
      const call = callOf(event.data);
      if (!call) {
        return;
      }
      const [id, text] = call;
      const answer = (reply) => port.postMessage(reply);
      handler.postMessage({ key, origin, frame, id, call: text }).then(answer, (error) =>
        answer(JSON.stringify({ id, ok: false, value: String(error && error.message ? error.message : error) })),
      );
    };
  }

  // The first channel is the page's bridge's, offered at document start.
  let bridge = null;
  target.addEventListener("__dremin_connect", (event) => {
    const port = event.ports && event.ports[0];
    if (!(port instanceof MessagePort)) {
      return;
    }
    event.preventDefault();
    bridge = bridge || port;
    serve(port);
  });
  target.dispatchEvent(new Event("__dremin_ready"));

  // The native side finds this document by walking the frames of its window in this world,
  // where page scripts cannot see or replace this function.
  Object.defineProperty(window, "__dremin_deliver", {
    value: (to, callback, message) => {
      if (to !== frame) {
        return false;
      }
      if (bridge) {
        bridge.postMessage([callback, message]);
      }
      return true;
    },
  });
})();
