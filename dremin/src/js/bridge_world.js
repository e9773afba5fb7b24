// The bridge's forwarder on WebKitGTK; the wire forms are in dremin/docs/bridge-wire.md. It
// runs in the script world "dremin", which the shell adds only to frames of the local origin
// and which page scripts cannot enter: only here are the message handler and the per-process
// key reachable. Each call from the page's bridge goes to the
// native side with the key, this document's origin and a token naming this document; the reply
// goes back to the page's bridge. Events for this document's listeners come back by the token.
// The page's bridge shows it an element of its own at document start, before any page script
// runs; calls and replies travel only as events on that element, which is in no document and
// which no page script can reach. A page script may offer an element of its own later: it is
// served the same way, so it can send calls of its own (as it could through the bridge), but
// it never hears the bridge's calls and never receives events.
// The shell replaces the placeholders with the key as a JSON string, the longest call it takes
// and its refusal of a longer one as a JSON string.
(function () {
  "use strict";
  const key = __DREMIN_BRIDGE_KEY__;
  // #include "bridge_wire.js"
  // The longest call the shell takes, in characters of its text (strings sent as values count
  // alike, bytes one each): a longer one is answered here, before it is copied on its way.
  const largest = __DREMIN_LARGEST_CALL__;
  const tooLarge = (id) => wire.refusal(id, __DREMIN_CALL_TOO_LONG__);
  // The document's security origin as the engine keeps it, not the origin of its address: a
  // sandboxed frame showing a page of the local origin has the opaque origin "null" and gets
  // no bridge at all.
  const origin = self.origin;
  if (typeof origin !== "string" || origin === "null") {
    return;
  }
  const handler = window.webkit.messageHandlers.dremin;
  // Where the page's bridge offers its element: see there.
  const target = document.fonts;
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  const frame = Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
  // A call written as text goes to the native side as one text: these lines, its id and its text.
  const head = key + "\n" + origin + "\n" + frame + "\n";

  // Whether `args` is an object the native side reads as values, not as text: only strings
  // without lone surrogates, booleans, null, safe integers and fractions (what JSON text would
  // carry alike), under names without a NUL (the engine lists names as C strings).
  function carriedAsValues(cmd, args) {
    if (
      typeof String.prototype.isWellFormed !== "function" ||
      typeof args !== "object" ||
      args === null ||
      Array.isArray(args) ||
      !cmd.isWellFormed()
    ) {
      return false;
    }
    return Object.keys(args).every((name) => {
      const value = args[name];
      const type = typeof value;
      return (
        name !== "__proto__" &&
        name.isWellFormed() &&
        !name.includes("\0") &&
        ((type === "string" && value.isWellFormed()) ||
          type === "boolean" ||
          value === null ||
          (type === "number" && (Number.isSafeInteger(value) || (Number.isFinite(value) && value % 1 !== 0))))
      );
    });
  }

  // How long a call carried as values is: its command, names and strings (other values are
  // short).
  function lengthOfValues(cmd, args) {
    let length = cmd.length;
    for (const name of Object.keys(args)) {
      const value = args[name];
      length += name.length + (typeof value === "string" ? value.length : 24);
    }
    return length;
  }

  // Sends `message` to the page's side of `link`.
  function tell(link, message) {
    link.dispatchEvent(new CustomEvent("__dremin_answer", { detail: message }));
  }

  // Each call from `link`, once whole, goes to the native side: a call as text after the
  // envelope's lines, one text; raw bytes as the text of a call of bytes; values as they are
  // where the native side reads them so, else as text (only a channel a page script offered
  // sends such values). A call longer than the shell takes is answered here.
  function serve(link) {
    const answer = (reply) => wire.forwardReply(reply, (message) => tell(link, message));
    const post = (id, message) => {
      handler.postMessage(message).then(answer, (error) =>
        answer(wire.refusal(id, String(error && error.message ? error.message : error))),
      );
    };
    const read = wire.callReader();
    link.addEventListener("__dremin_call", (event) => {
      const call = read(event.detail);
      if (call === null) {
        return;
      }
      const { id, cmd, args, bytes } = call;
      let text = call.text;
      if (bytes !== undefined) {
        if (bytes.byteLength > largest) {
          answer(tooLarge(id));
          return;
        }
        text = wire.bytesCallText(cmd, bytes);
      } else if (text === undefined && carriedAsValues(cmd, args)) {
        if (lengthOfValues(cmd, args) > largest) {
          answer(tooLarge(id));
        } else {
          post(id, { key, origin, frame, id, cmd, args });
        }
        return;
      } else if (text === undefined) {
        try {
          text = wire.valuesCallText(cmd, args);
        } catch (error) {
          return;
        }
      }
      if (text.length > largest) {
        answer(tooLarge(id));
      } else {
        post(id, head + id + "\n" + text);
      }
    });
  }

  // The first element offered is the page's bridge's, at document start. Each is served once,
  // however often it is offered; only an element of this document is taken, never one another
  // document (a parent of the same origin) made.
  let bridge = null;
  const served = new WeakSet();
  target.addEventListener("__dremin_connect", (event) => {
    const link = event.relatedTarget;
    if (!(link instanceof Element) || link.ownerDocument !== document) {
      return;
    }
    event.preventDefault();
    bridge = bridge || link;
    if (!served.has(link)) {
      served.add(link);
      serve(link);
    }
  });
  target.dispatchEvent(new Event("__dremin_ready"));
  // A listener lasts only as long as this world's wrapper of its target, and the engine keeps
  // no wrapper of a document's fonts for it (as it does a node's): this world's window holds
  // it, so that offers made later are still taken.
  Object.defineProperty(window, "__dremin_handover", { value: target });

  // The native side finds this document by walking the frames of its window in this world,
  // where page scripts cannot see or replace this function. A delivery is one event for some
  // of this document's listeners, {event, listeners: [handler, listener id, ...], payload}:
  // each handler gets {event, id, payload} as JSON text of its own.
  Object.defineProperty(window, "__dremin_deliver", {
    value: (to, delivery) => {
      if (to !== frame) {
        return false;
      }
      if (bridge) {
        wire.forwardDelivery(JSON.parse(delivery), (message) => tell(bridge, message));
      }
      return true;
    },
  });

  // A document that goes (its frame removed, or another document loaded in it) takes its
  // listeners with it at once, not on the next event sent to them.
  window.addEventListener("pagehide", () => {
    handler
      .postMessage({ key, origin, frame, id: 0, cmd: "plugin:event|unlisten", args: { all: true } })
      .catch(() => {});
  });
})();
