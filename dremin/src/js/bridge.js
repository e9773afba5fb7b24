// The page side of the command bridge, added to every page of the local origin before the
// page's own scripts. It holds no secret: each call goes, as text, to the bridge's forwarder,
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
// The shell replaces the placeholders with JSON values: how the page talks to the bridge, and
// the labels of the window and web view that show the page (null where the shell gives none).
(function () {
  "use strict";
  // A document of an opaque origin (a sandboxed frame) is never the application's, whatever
  // its address: it gets no bridge.
  if (self.origin === "null" || Object.prototype.hasOwnProperty.call(window, "__DREMIN_INTERNALS__")) {
    return;
  }
  const pattern = __DREMIN_PATTERN__;
  const labels = __DREMIN_LABELS__;
  const apply = Reflect.apply;
  const getterOf = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const toText = String;
  const PromiseOf = Promise;
  const rejected = Promise.reject;
  const ArrayBufferOf = ArrayBuffer;
  const Bytes = Uint8Array;
  const typedArray = Object.getPrototypeOf(Uint8Array.prototype);
  const typedBuffer = getterOf(typedArray, "buffer");
  const typedOffset = getterOf(typedArray, "byteOffset");
  const typedLength = getterOf(typedArray, "byteLength");
  const viewBuffer = getterOf(DataView.prototype, "buffer");
  const viewOffset = getterOf(DataView.prototype, "byteOffset");
  const viewLength = getterOf(DataView.prototype, "byteLength");
  const bufferLength = getterOf(ArrayBuffer.prototype, "byteLength");
  const setBytes = typedArray.set;
  const prototypeOf = Object.getPrototypeOf;
  const setPrototypeOf = Object.setPrototypeOf;
  const keysOf = Object.keys;
  const plainObject = Object.prototype;
  const createObject = Object.create;
  const isSafeInteger = Number.isSafeInteger;
  const isFinite = Number.isFinite;
  const wellFormed = typeof String.prototype.isWellFormed === "function" ? String.prototype.isWellFormed : null;
  const sliceOf = String.prototype.slice;
  const detailOf = getterOf(CustomEvent.prototype, "detail");
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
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
  // From how many characters of strings a call's arguments go as values rather than as text,
  // and from how many characters such a string follows the call as a message of its own.
  const valuesFrom = 4096;
  const ownMessageFrom = 1024;

  // The head of a reply whose value is the forwarder's next message, if one came last.
  let head = null;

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

  // A message of the forwarder that is not text: a reply [id, ok, value] with the value itself
  // (an ArrayBuffer for a reply of bytes), or an event for one of this document's listeners:
  // [callback id, the event as JSON text].
  function receiveOther(data) {
    if (data === null || typeof data !== "object") {
      return;
    }
    if (data.length === 3) {
      settle(data[0], data[1], data[2]);
      return;
    }
    let message;
    try {
      message = parse(data[1]);
    } catch (error) {
      return;
    }
    const callbacks = window.__DREMIN_CALLBACKS__;
    if (callbacks) {
      callbacks.run(data[0], message);
    }
  }

  // A reply as its JSON text.
  function receiveJson(text) {
    let reply;
    try {
      reply = parse(text);
    } catch (error) {
      return;
    }
    if (reply !== null && typeof reply === "object") {
      settle(reply.id, reply.ok, reply.value);
    }
  }

  // Each message of the forwarder is a reply or an event. A reply as text is "<id>,<value>" for a
  // string value, "<id>;<value>" for a string error value, or the reply's JSON text ("{...}");
  // for a long string value, a head "<id>:" ("<id>!" for an error) whose value is the next
  // message, kept as `head`.
  apply(listen, link, ["__dremin_answer", (event) => {
    const data = apply(detailOf, event, []);
    if (head !== null) {
      const { id, ok } = head;
      head = null;
      settle(id, ok, data);
      return;
    }
    if (typeof data !== "string") {
      receiveOther(data);
      return;
    }
    // The id's digits, read as characters of the string itself (no method a page could replace).
    let end = 0;
    let id = 0;
    let mark = data.length > 0 ? data[0] : "";
    while (mark >= "0" && mark <= "9" && end < 16) {
      id = id * 10 + (mark - 0);
      // Past its end a string's characters are looked up on the prototypes.
      mark = ++end < data.length ? data[end] : "";
    }
    if (end === 0) {
      if (mark === "{") {
        receiveJson(data);
      }
      return;
    }
    if (mark === "," || mark === ";") {
      settle(id, mark === ",", apply(sliceOf, data, [end + 1]));
    } else if ((mark === ":" || mark === "!") && end + 1 === data.length) {
      head = { id, ok: mark === ":" };
    }
  }]);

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

  // What `getter` (one of those taken above) reads of `object`, or undefined where it does not
  // apply: the getters throw for any other kind of object, whatever the page did to
  // `instanceof` or the prototypes since.
  function tryGet(getter, object) {
    try {
      return apply(getter, object, []);
    } catch (error) {
      return undefined;
    }
  }

  // A copy of the bytes an ArrayBuffer or a view shows, as a buffer of their own; undefined
  // for anything else.
  function bytesOf(args) {
    if (typeof args !== "object" || args === null) {
      return undefined;
    }
    // The usual argument object, a plain one, is no buffer: no getter has to throw for it
    // (each thrown error costs a call microseconds).
    const proto = prototypeOf(args);
    if (proto === plainObject || proto === null) {
      return undefined;
    }
    let buffer = args;
    let offset = 0;
    let length = tryGet(bufferLength, args);
    if (length === undefined) {
      buffer = tryGet(typedBuffer, args);
      const typed = buffer !== undefined;
      buffer = typed ? buffer : tryGet(viewBuffer, args);
      if (buffer === undefined) {
        return undefined;
      }
      offset = apply(typed ? typedOffset : viewOffset, args, []);
      length = apply(typed ? typedLength : viewLength, args, []);
    }
    const copy = new ArrayBufferOf(length);
    apply(setBytes, new Bytes(copy), [new Bytes(buffer, offset, length)]);
    return copy;
  }

  // An argument object whose JSON text would read back as the same values: a plain object
  // without toJSON of strings without lone surrogates, booleans, null, safe integers and
  // fractions, whose strings hold `valuesFrom` characters or more in all. Such an object goes to
  // the native side as it is, a copy with no prototype, which saves writing and reading the
  // text of its long strings; undefined for anything else, which goes as text (for a small call
  // the quicker way: it crosses to the forwarder and on to the native side as one string).
  function valuesOf(args) {
    if (wellFormed === null || typeof args !== "object" || args === null) {
      return undefined;
    }
    const proto = prototypeOf(args);
    if ((proto !== plainObject && proto !== null) || args.toJSON !== undefined) {
      return undefined;
    }
    // Only an object whose strings are long is looked at closely and copied.
    if (charactersOf(args) < valuesFrom) {
      return undefined;
    }
    const keys = keysOf(args);
    const copy = createObject(null);
    for (let i = 0; i < keys.length; ++i) {
      const name = keys[i];
      const value = args[name];
      const type = typeof value;
      const carried =
        (type === "string" && apply(wellFormed, value, [])) ||
        type === "boolean" ||
        value === null ||
        (type === "number" && (isSafeInteger(value) || (isFinite(value) && value % 1 !== 0)));
      if (!carried || !apply(wellFormed, name, [])) {
        return undefined;
      }
      copy[name] = value;
    }
    return copy;
  }

  // How many characters the string members of `args` (a plain object) hold in all.
  function charactersOf(args) {
    const keys = keysOf(args);
    let characters = 0;
    for (let i = 0; i < keys.length; ++i) {
      const value = args[keys[i]];
      characters += typeof value === "string" ? value.length : 0;
    }
    return characters;
  }

  // A call to write as JSON text. No prototype: writing it looks up its `toJSON`.
  function callOf(cmd, args) {
    return { __proto__: null, cmd, kind: "json", args };
  }

  // Hands the call `id` to the forwarder: its message, then the strings that follow it.
  // (An event's constructor reads every member its init dictionary may have, so that has no
  // prototype either.)
  function send(id, message, following, followingCount) {
    return new PromiseOf((resolve, reject) => {
      pending[id] = (ok, value) => (ok ? fulfil(resolve, value) : reject(value));
      try {
        apply(dispatch, link, [new Message("__dremin_call", { __proto__: null, detail: message })]);
        for (let i = 0; i < followingCount; ++i) {
          apply(dispatch, link, [new Message("__dremin_call", { __proto__: null, detail: following[i] })]);
        }
      } catch (error) {
        delete pending[id];
        reject(error);
      }
    });
  }

  // A call whose arguments are not a small plain object: raw bytes, long strings as values, or
  // anything else as text.
  function invokeOther(cmd, args) {
    let message;
    let following = null;
    let followingCount = 0;
    try {
      const bytes = bytesOf(args);
      if (bytes !== undefined) {
        message = [0, toText(cmd), bytes];
      } else {
        const name = toText(cmd);
        const values = wellFormed !== null && apply(wellFormed, name, []) ? valuesOf(args) : undefined;
        message = values !== undefined ? [0, name, values] : stringify(callOf(name, args));
        if (values !== undefined) {
          // Each long string follows the call as a message of its own and stands in the
          // argument object as undefined: a string crosses to the forwarder's script world as it
          // is, where an object is copied with all it holds.
          const keys = keysOf(values);
          for (let i = 0; i < keys.length; ++i) {
            const value = values[keys[i]];
            if (typeof value === "string" && value.length >= ownMessageFrom && keys[i] !== "__proto__") {
              following = following === null ? createObject(null) : following;
              following[followingCount++] = value;
              values[keys[i]] = undefined;
            }
          }
          if (followingCount > 0) {
            message = [0, name, values, followingCount];
          }
        }
      }
    } catch (error) {
      return apply(rejected, PromiseOf, [error]);
    }
    const id = nextId++;
    if (typeof message === "string") {
      message = id + "\n" + message;
    } else {
      message[0] = id;
    }
    return send(id, message, following, followingCount);
  }

  // Sends `cmd` with `args` (an argument object, or an ArrayBuffer / typed array sent as raw
  // bytes). Resolves with the reply value (an ArrayBuffer when the command answers with
  // bytes), rejects with the error value.
  function invoke(cmd, args = {}, options = undefined) {
    void options;
    // The usual call, a plain argument object with short strings, goes as text.
    let text;
    try {
      const proto = typeof args === "object" && args !== null ? prototypeOf(args) : undefined;
      if ((proto === plainObject || proto === null) && charactersOf(args) < valuesFrom) {
        text = stringify(callOf(toText(cmd), args));
      }
    } catch (error) {
      return apply(rejected, PromiseOf, [error]);
    }
    if (text === undefined) {
      return invokeOther(cmd, args);
    }
    const id = nextId++;
    // A call as text crosses to the forwarder as one text, "<id>\n<call>": a string passes
    // between the script worlds as it is, where an array would be copied.
    return send(id, id + "\n" + text, null, 0);
  }

  defineProperty(window, "__DREMIN_INTERNALS__", {
    value: freeze({ invoke, ipc: freeze(pattern), labels: freeze(labels) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
