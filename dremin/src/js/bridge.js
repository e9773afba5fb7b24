// The page side of the command bridge, added to every page of the local origin before the
// page's own scripts. It holds no secret: each call goes to the bridge's forwarder,
// which lives in a script world of its own that page scripts cannot reach; the forwarder adds
// the per-process key and the frame's origin and hands the call to the native side.
// The two talk through events on an element of their own, made here at document start and
// never put into the document: no listener of a page script is on its way, and the element
// never leaves this function, so a later page script sees no call or reply, cannot answer one
// and cannot hold one up; and everything used after start is taken now, so replacing a global
// or a prototype's method later changes nothing here. Nothing made here reaches what a page
// script can put on a prototype either: event init dictionaries have no prototype, and replies
// settle promises without their `then` being looked up. Events are dispatched at once, in this
// process, where a message channel would route each message through another process.
// It also keeps the callbacks events are delivered to, by id, so that events reach a page with
// or without the global interface. The wire forms are in dremin/docs/bridge-wire.md.
// The shell replaces the placeholders with JSON values: how the page talks to the bridge, and
// the labels of the window and web view that show the page (null where the shell gives none).
(function () {
  "use strict";
  // A document of an opaque origin (a sandboxed frame) is never the application's, whatever
  // its address: it gets no bridge.
  if (self.origin === "null" || Object.prototype.hasOwnProperty.call(window, "__DREMIN_INTERNALS__")) {
    return;
  }
  // #include "bridge_wire.js"
  const pattern = __DREMIN_PATTERN__;
  const labels = __DREMIN_LABELS__;
  const apply = Reflect.apply;
  const getterOf = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const PromiseOf = Promise;
  const rejected = Promise.reject;
  const prototypeOf = Object.getPrototypeOf;
  const setPrototypeOf = Object.setPrototypeOf;
  const detailOf = getterOf(CustomEvent.prototype, "detail");
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const Message = CustomEvent;
  const Offer = MouseEvent;
  // The handover takes place on the document's set of fonts: an event target of this document
  // alone, from which no event passes on to the window. A frame's first window is kept for the
  // first document of the frame's origin, with the listeners its parent may have put on it.
  const target = document.fonts;
  const link = document.createElement("dremin-link");
  // Calls waiting for their reply, by id. No prototype, so no lookup reaches page code.
  const pending = Object.create(null);
  let nextId = 1;

  // The callbacks the native side calls by id (event delivery).
  const callbacks = new Map();
  let nextCallback = 1;
  function register(callback, once = false) {
    const id = nextCallback++;
    apply(mapSet, callbacks, [id, { __proto__: null, callback, once }]);
    return id;
  }
  function unregister(id) {
    apply(mapDelete, callbacks, [id]);
  }
  function run(id, data) {
    const entry = apply(mapGet, callbacks, [id]);
    if (!entry) {
      return;
    }
    if (entry.once) {
      apply(mapDelete, callbacks, [id]);
    }
    entry.callback(data);
  }
  defineProperty(window, "__DREMIN_CALLBACKS__", { value: freeze({ register, unregister, run }) });

  // Fulfils a promise through `resolve` with `value`. A promise resolved with an object looks up
  // the object's `then`, and a reply's would be one a page script put on a prototype (of
  // objects, arrays or buffers), handed the reply and the promise's resolving functions: for
  // that moment the reply has no prototype, so the promise takes it as it is.
  function fulfil(resolve, value) {
    if (value === null || (typeof value !== "object" && typeof value !== "function")) {
      resolve(value);
      return;
    }
    const proto = prototypeOf(value);
    setPrototypeOf(value, null);
    resolve(value);
    setPrototypeOf(value, proto);
  }

  // Resolves (ok) or rejects the call `id` with `value`, if it is still waiting.
  function settle(id, ok, value) {
    const resolver = pending[id];
    if (resolver !== undefined) {
      delete pending[id];
      resolver(ok, value);
    }
  }

  // Each message of the forwarder is a reply or an event.
  const receive = wire.replyReader(settle, run);
  apply(listen, link, ["__dremin_answer", (event) => receive(apply(detailOf, event, []))]);

  // Shows the forwarder the element (as the offer's related target); it takes it by cancelling
  // the offer. Whichever of the two scripts runs first, the handover happens before any page
  // script: if the forwarder is not there yet, it says so when it comes, once.
  const offer = () =>
    !apply(dispatch, target, [new Offer("__dremin_connect", { __proto__: null, cancelable: true, relatedTarget: link })]);
  if (!offer()) {
    const onReady = () => {
      apply(unlisten, target, ["__dremin_ready", onReady]);
      offer();
    };
    apply(listen, target, ["__dremin_ready", onReady]);
  }

  // Sends `cmd` with `args` (an argument object, or an ArrayBuffer / typed array sent as raw
  // bytes). Resolves with the reply value (an ArrayBuffer when the command answers with
  // bytes), rejects with the error value.
  function invoke(cmd, args = {}, options = undefined) {
    void options;
    let messages;
    try {
      messages = wire.callMessages(nextId, cmd, args);
    } catch (error) {
      return apply(rejected, PromiseOf, [error]);
    }
    const id = nextId++;
    // (An event's constructor reads every member its init dictionary may have, so that has no
    // prototype either.)
    return new PromiseOf((resolve, reject) => {
      pending[id] = (ok, value) => (ok ? fulfil(resolve, value) : reject(value));
      try {
        if (typeof messages === "string") {
          apply(dispatch, link, [new Message("__dremin_call", { __proto__: null, detail: messages })]);
        } else {
          for (let i = 0; i < messages.count; ++i) {
            apply(dispatch, link, [new Message("__dremin_call", { __proto__: null, detail: messages[i] })]);
          }
        }
      } catch (error) {
        delete pending[id];
        reject(error);
      }
    });
  }

  defineProperty(window, "__DREMIN_INTERNALS__", {
    value: freeze({ invoke, ipc: freeze(pattern), labels: freeze(labels) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
