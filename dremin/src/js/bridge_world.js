// The bridge's forwarder. It runs in the script world "dremin", which the shell adds only to
// frames of the local origin and which page scripts cannot enter: only here are the message
// handler and the per-process key reachable. Each call from the page's bridge goes to the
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
  // The longest call the shell takes, in characters of its text (strings sent as values count
  // alike, bytes one each): a longer one is answered here, before it is copied on its way.
  const largest = __DREMIN_LARGEST_CALL__;
  const tooLarge = (id) => JSON.stringify({ id, ok: false, value: __DREMIN_CALL_TOO_LONG__ });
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

  function base64Of(bytes) {
    let text = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(text);
  }

  function bytesOf(base64) {
    if (typeof Uint8Array.fromBase64 === "function") {
      return Uint8Array.fromBase64(base64);
    }
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i);
    }
    return bytes;
  }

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

  // A call as the page's bridge sends it other than as text: [id, command, argument object] or
  // [id, command, ArrayBuffer] for raw bytes. Returns {id, call: text}, or {id, cmd, args} with
  // the arguments as values, which the native side reads as they are, or {id, tooLong: true}
  // for a call longer than the shell takes; null for anything else.
  function callOf(data) {
    if (!Array.isArray(data) || !Number.isSafeInteger(data[0])) {
      return null;
    }
    const id = data[0];
    if (data.length !== 3 || typeof data[1] !== "string") {
      return null;
    }
    const [, cmd, args] = data;
    if (args instanceof ArrayBuffer) {
      if (args.byteLength > largest) {
        return { id, tooLong: true };
      }
      return { id, call: JSON.stringify({ cmd, kind: "bytes", args: base64Of(new Uint8Array(args)) }) };
    }
    if (carriedAsValues(cmd, args)) {
      return lengthOfValues(cmd, args) > largest ? { id, tooLong: true } : { id, cmd, args };
    }
    // Anything else (only a channel a page script offered sends it) is written as text.
    try {
      const call = JSON.stringify({ cmd, kind: "json", args });
      return call.length > largest ? { id, tooLong: true } : { id, call };
    } catch (error) {
      return null;
    }
  }

  // Sends `message` to the page's side of `link`.
  function tell(link, message) {
    link.dispatchEvent(new CustomEvent("__dremin_answer", { detail: message }));
  }

  function serve(link) {
    // A reply is a text, which goes on as it is ("<id>,<string>", "<id>;<string>" or the
    // reply's JSON text); [id, ok, string] for a long string, which goes on as a head
    // ("<id>:" or "<id>!") and then the string itself, so that no copy of it is made on the
    // way; or [id, ok, Base64 text, "bytes"] for bytes, which go on as an ArrayBuffer.
    const answer = (reply) => {
      if (!Array.isArray(reply)) {
        tell(link, reply);
      } else if (reply.length === 4 && reply[3] === "bytes") {
        tell(link, [reply[0], reply[1], bytesOf(reply[2]).buffer]);
      } else if (reply.length === 3 && typeof reply[2] === "string") {
        tell(link, reply[0] + (reply[1] ? ":" : "!"));
        tell(link, reply[2]);
      }
    };
    // Sends `message` (the call `id`) to the native side, and its reply back.
    const post = (id, message) => {
      handler.postMessage(message).then(answer, (error) =>
        answer(JSON.stringify({ id, ok: false, value: String(error && error.message ? error.message : error) })),
      );
    };
    // A call as text, "<id>\n<call text>", goes on as it is after the envelope's lines.
    const postText = (data) => {
      let end = 0;
      let id = 0;
      let digit = data[0];
      while (digit >= "0" && digit <= "9" && end < 16) {
        id = id * 10 + (digit - 0);
        digit = data[++end];
      }
      if (end > 0 && end <= 15 && digit === "\n") {
        if (data.length - end - 1 > largest) {
          answer(tooLarge(id));
        } else {
          post(id, head + data);
        }
      }
    };
    // A call sent as [id, command, argument object, count] is followed by `count` strings, one
    // message each, which take the places of the arguments that are undefined, in order.
    let awaited = null;
    const receiveOther = (data) => {
      if (awaited !== null) {
        awaited.args[awaited.names[awaited.next++]] = data;
        if (awaited.next === awaited.names.length) {
          const { id, cmd, args } = awaited;
          awaited = null;
          send(post, answer, [id, cmd, args]);
        }
        return;
      }
      if (Array.isArray(data) && data.length === 4 && typeof data[2] === "object" && data[2] !== null) {
        const [id, cmd, args, count] = data;
        const names = Object.keys(args).filter((name) => args[name] === undefined);
        if (Number.isSafeInteger(count) && count > 0 && names.length === count) {
          awaited = { id, cmd, args, names, next: 0 };
        }
        return;
      }
      send(post, answer, data);
    };
    link.addEventListener("__dremin_call", (event) => {
      const data = event.detail;
      if (awaited === null && typeof data === "string") {
        postText(data);
      } else {
        receiveOther(data);
      }
    });
  }

  // Sends the call `data` (an array; a text call takes the way above) through `post`, or
  // answers through `answer` that it is too long.
  function send(post, answer, data) {
    const call = callOf(data);
    if (!call) {
      return;
    }
    const { id } = call;
    if (call.tooLong) {
      answer(tooLarge(id));
      return;
    }
    post(id, call.call === undefined ? { key, origin, frame, ...call } : head + id + "\n" + call.call);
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
        const { event, listeners, payload } = JSON.parse(delivery);
        const head = '{"event":' + JSON.stringify(event) + ',"id":';
        const tail = ',"payload":' + JSON.stringify(payload) + "}";
        for (let i = 0; i + 1 < listeners.length; i += 2) {
          tell(bridge, [listeners[i], head + listeners[i + 1] + tail]);
        }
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
