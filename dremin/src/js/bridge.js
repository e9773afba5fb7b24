// The page side of the command bridge, added to every page of the local origin before the
// page's own scripts. It holds no secret: each call goes, as text, to the bridge's forwarder,
// which lives in a script world of its own that page scripts cannot reach; the forwarder adds
// the per-process key and the frame's origin and hands the call to the native side.
// The shell replaces the placeholder with a JSON value: how the page talks to the bridge.
(function () {
  "use strict";
  // A document of an opaque origin (a sandboxed frame) is never the application's, whatever
  // its address: it gets no bridge.
  if (self.origin === "null" || Object.prototype.hasOwnProperty.call(window, "__DREMIN_INTERNALS__")) {
    return;
  }
  const pattern = __DREMIN_PATTERN__;
  // Taken before any page script runs, so a page that replaces them changes nothing here.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const isView = ArrayBuffer.isView;
  const toBase64 = window.btoa;
  const fromCharCode = String.fromCharCode;
  const target = document;
  const pending = new Map();
  let nextId = 1;

  function base64Of(bytes) {
    let text = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return toBase64(text);
  }

  listen.call(target, "__dremin_reply", (event) => {
    let reply;
    try {
      reply = parse(event.detail);
    } catch (error) {
      return;
    }
    const settle = pending.get(reply.id);
    if (settle) {
      pending.delete(reply.id);
      settle(reply);
    }
  });

  // An event for one of this document's listeners, from the forwarder: the callback's id and
  // the event as JSON text.
  listen.call(target, "__dremin_event", (event) => {
    let delivery;
    let message;
    try {
      delivery = parse(event.detail);
      message = parse(delivery.message);
    } catch (error) {
      return;
    }
    const callbacks = window.__DREMIN_CALLBACKS__;
    if (callbacks) {
      callbacks.run(delivery.callback, message);
    }
  });

  // Sends `cmd` with `args` (an argument object, or an ArrayBuffer / typed array sent as raw
  // bytes). Resolves with the reply value, rejects with the error value.
  function invoke(cmd, args = {}, options = undefined) {
    void options;
    let text;
    try {
      if (args instanceof ArrayBuffer || isView(args)) {
        const bytes =
          args instanceof ArrayBuffer
            ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        text = stringify({ cmd: String(cmd), kind: "bytes", args: base64Of(bytes) });
      } else {
        text = stringify({ cmd: String(cmd), kind: "json", args: args === undefined ? {} : args });
      }
    } catch (error) {
      return Promise.reject(error);
    }
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, (reply) => (reply.ok ? resolve(reply.value) : reject(reply.value)));
      dispatch.call(target, new Custom("__dremin_call", { detail: id + "\n" + text }));
    });
  }

  Object.defineProperty(window, "__DREMIN_INTERNALS__", {
    value: Object.freeze({ invoke, ipc: Object.freeze(pattern) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
