// The bridge's wire forms on the page's side, written once: the page's bridge and both
// forwarders include this section in their own scope (the build puts it where they say
// `#include`). The forms are described in dremin/docs/bridge-wire.md. It takes every builtin it
// uses when the including script starts, before any page script runs, and what it makes has no
// prototype a page script could add to.
const wire = (() => {
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const getterOf = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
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
  const keysOf = Object.keys;
  const plainObject = Object.prototype;
  const createObject = Object.create;
  const isArray = Array.isArray;
  const isSafeInteger = Number.isSafeInteger;
  const isFinite = Number.isFinite;
  const wellFormed = typeof String.prototype.isWellFormed === "function" ? String.prototype.isWellFormed : null;
  const sliceOf = String.prototype.slice;
  const indexOf = String.prototype.indexOf;
  const toNumber = Number;
  const fromCharCode = String.fromCharCode;
  const subarray = typedArray.subarray;
  const toBase64 = btoa;
  const fromBase64 = typeof Uint8Array.fromBase64 === "function" ? Uint8Array.fromBase64 : null;
  const fromBase64Text = atob;
  const charCodeAt = String.prototype.charCodeAt;
  // From how many characters of strings a call's arguments go as values rather than as text,
  // and from how many characters such a string follows the call as a message of its own.
  const valuesFrom = 4096;
  const ownMessageFrom = 1024;

  // ---- calls, page to forwarder ----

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

  // Whether `value` is an ArrayBuffer.
  function isBuffer(value) {
    return tryGet(bufferLength, value) !== undefined;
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

  // Whether `value` reads back from JSON text as the same value: a string without lone
  // surrogates, a boolean, null, a safe integer or a fraction.
  function carried(value) {
    const type = typeof value;
    return (
      (type === "string" && apply(wellFormed, value, [])) ||
      type === "boolean" ||
      value === null ||
      (type === "number" && (isSafeInteger(value) || (isFinite(value) && value % 1 !== 0)))
    );
  }

  // An argument object whose JSON text would read back as the same values (a plain object
  // without toJSON of carried values under well-formed names), whose strings hold `valuesFrom`
  // characters or more in all, as a copy with no prototype; undefined for anything else.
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
      if (!carried(value) || !apply(wellFormed, name, [])) {
        return undefined;
      }
      copy[name] = value;
    }
    return copy;
  }

  // The call `id` as the one text that carries it to the forwarder, or as the messages that do,
  // in order (an object with `count` messages at 0, 1, ...). A plain argument object with short
  // strings goes as one text, "<id>\n" and the call's JSON text, which crosses between script
  // worlds as it is; raw bytes as [id, command, ArrayBuffer]; an object of long strings as
  // [id, command, values, count] followed by `count` strings, the ones of 1024 characters or
  // more, which stand in the values as undefined (a string crosses as it is, where an object is
  // copied with all it holds). Anything else goes as text. Throws what writing the text throws.
  function callMessages(id, cmd, args) {
    const proto = typeof args === "object" && args !== null ? prototypeOf(args) : undefined;
    if (!((proto === plainObject || proto === null) && charactersOf(args) < valuesFrom)) {
      const messages = createObject(null);
      messages.count = 1;
      const bytes = bytesOf(args);
      const name = toText(cmd);
      if (bytes !== undefined) {
        messages[0] = [id, name, bytes];
        return messages;
      }
      const values = wellFormed !== null && apply(wellFormed, name, []) ? valuesOf(args) : undefined;
      if (values !== undefined) {
        const keys = keysOf(values);
        for (let i = 0; i < keys.length; ++i) {
          const value = values[keys[i]];
          if (typeof value === "string" && value.length >= ownMessageFrom && keys[i] !== "__proto__") {
            messages[messages.count++] = value;
            values[keys[i]] = undefined;
          }
        }
        messages[0] = [id, name, values, messages.count - 1];
        return messages;
      }
      return id + "\n" + stringify({ __proto__: null, cmd: name, kind: "json", args });
    }
    // No prototype: writing it looks up its `toJSON`.
    return id + "\n" + stringify({ __proto__: null, cmd: toText(cmd), kind: "json", args });
  }

  // The id a text begins with, up to 15 digits, where the digits end (0 for none) and the
  // character after them. Read as characters of the string itself (no method a page could
  // replace); no array is made either (destructuring one calls a page's iterator).
  function leadingId(text) {
    let end = 0;
    let id = 0;
    // Past its end a string's characters are looked up on the prototypes.
    let mark = text.length > 0 ? text[0] : "";
    while (mark >= "0" && mark <= "9" && end < 16) {
      id = id * 10 + (mark - 0);
      mark = ++end < text.length ? text[end] : "";
    }
    return { __proto__: null, id, end: end > 15 ? 0 : end, mark };
  }

  // The forwarder's reader of the calls on one element: each message in turn goes to the
  // function it returns, which gives the call once it is whole, {id, text} (the call's JSON
  // text), {id, cmd, bytes} (an ArrayBuffer) or {id, cmd, args} (the values, long strings in
  // place), and null for a message that completes none.
  function callReader() {
    let awaited = null;
    return (data) => {
      if (awaited !== null) {
        awaited.args[awaited.names[awaited.next++]] = data;
        if (awaited.next < awaited.names.length) {
          return null;
        }
        const { id, cmd, args } = awaited;
        awaited = null;
        return { __proto__: null, id, cmd, args };
      }
      if (typeof data === "string") {
        const lead = leadingId(data);
        return lead.end > 0 && lead.mark === "\n"
          ? { __proto__: null, id: lead.id, text: apply(sliceOf, data, [lead.end + 1]) }
          : null;
      }
      if (!isArray(data) || !isSafeInteger(data[0]) || typeof data[1] !== "string") {
        return null;
      }
      const id = data[0];
      const cmd = data[1];
      const args = data[2];
      const count = data[3];
      if (data.length === 3 && isBuffer(args)) {
        return { __proto__: null, id, cmd, bytes: args };
      }
      if (data.length !== 4 || typeof args !== "object" || args === null || isBuffer(args)) {
        return null;
      }
      // No array: setting an index of one reaches a setter a page put on Array.prototype.
      const names = createObject(null);
      names.length = 0;
      const keys = keysOf(args);
      for (let i = 0; i < keys.length; ++i) {
        if (args[keys[i]] === undefined) {
          names[names.length++] = keys[i];
        }
      }
      if (!isSafeInteger(count) || names.length !== count) {
        return null;
      }
      if (count === 0) {
        return { __proto__: null, id, cmd, args };
      }
      awaited = { __proto__: null, id, cmd, args, names, next: 0 };
      return null;
    };
  }

  function base64Of(buffer) {
    const bytes = new Bytes(buffer);
    let text = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      text += apply(fromCharCode, null, apply(subarray, bytes, [i, i + chunk]));
    }
    return toBase64(text);
  }

  // The JSON text of a call of raw bytes, as the native side reads it.
  function bytesCallText(cmd, buffer) {
    return stringify({ __proto__: null, cmd, kind: "bytes", args: base64Of(buffer) });
  }

  // Whether no member of `args` is an object: its JSON text nests one level deep.
  function isFlat(args) {
    const keys = keysOf(args);
    for (let i = 0; i < keys.length; ++i) {
      const value = args[keys[i]];
      if (typeof value === "object" && value !== null) {
        return false;
      }
    }
    return true;
  }

  // The JSON text of a call of values.
  function valuesCallText(cmd, args) {
    return stringify({ __proto__: null, cmd, kind: "json", args });
  }

  // ---- replies and events, forwarder to page ----

  // The JSON text of a reply that settles the call `id` with the error `message`.
  function refusal(id, message) {
    return stringify({ __proto__: null, id, ok: false, value: message });
  }

  // The id of a reply's JSON text ({"id":<id>,...}), undefined for another text; and the text
  // with the id `id` in its place.
  const replyHead = '{"id":';
  function replyIdOf(text) {
    const comma = apply(indexOf, text, [","]);
    if (comma < 0) {
      return undefined;
    }
    return toNumber(apply(sliceOf, text, [replyHead.length, comma]));
  }
  function withReplyId(text, id) {
    return replyHead + id + apply(sliceOf, text, [apply(indexOf, text, [","])]);
  }

  function bytesOfBase64(text) {
    if (fromBase64 !== null) {
      return apply(typedBuffer, apply(fromBase64, Bytes, [text]), []);
    }
    const decoded = fromBase64Text(text);
    const bytes = new Bytes(decoded.length);
    for (let i = 0; i < decoded.length; ++i) {
      bytes[i] = apply(charCodeAt, decoded, [i]);
    }
    return apply(typedBuffer, bytes, []);
  }

  // Passes a reply of the native side on to the page through `tell`: a text as it is
  // ("<id>,<string>", "<id>;<string>" or the reply's JSON text); [id, ok, string] for a long
  // string as a head ("<id>:" or "<id>!") and then the string itself, so that no copy of it is
  // made on the way; [id, ok, Base64 text, "bytes"] as [id, ok, ArrayBuffer].
  function forwardReply(reply, tell) {
    if (!isArray(reply)) {
      tell(reply);
    } else if (reply.length === 4 && reply[3] === "bytes") {
      tell([reply[0], reply[1], bytesOfBase64(reply[2])]);
    } else if (reply.length === 3 && typeof reply[2] === "string") {
      tell(reply[0] + (reply[1] ? ":" : "!"));
      tell(reply[2]);
    }
  }

  // Passes a delivery ({event, listeners: [handler, listener id, ...], payload}) on to the page
  // through `tell`: each handler gets [handler, {event, id, payload} as JSON text of its own].
  function forwardDelivery(delivery, tell) {
    const { event, listeners, payload } = delivery;
    const head = '{"event":' + stringify(event) + ',"id":';
    const tail = ',"payload":' + stringify(payload) + "}";
    for (let i = 0; i + 1 < listeners.length; i += 2) {
      tell([listeners[i], head + listeners[i + 1] + tail]);
    }
  }

  // The page's reader of the forwarder's messages: replies settle through `settle(id, ok,
  // value)`, events go to `hear(callback id, event)`. The head of a long string's reply waits
  // here for the message that carries its value.
  function replyReader(settle, hear) {
    let head = null;
    return (data) => {
      if (head !== null) {
        const { id, ok } = head;
        head = null;
        settle(id, ok, data);
        return;
      }
      if (typeof data !== "string") {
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
        hear(data[0], message);
        return;
      }
      const lead = leadingId(data);
      const { id, end, mark } = lead;
      if (end === 0) {
        if (mark === "{") {
          let reply;
          try {
            reply = parse(data);
          } catch (error) {
            return;
          }
          if (reply !== null && typeof reply === "object") {
            settle(reply.id, reply.ok, reply.value);
          }
        }
        return;
      }
      if (mark === "," || mark === ";") {
        settle(id, mark === ",", apply(sliceOf, data, [end + 1]));
      } else if ((mark === ":" || mark === "!") && end + 1 === data.length) {
        head = { __proto__: null, id, ok: mark === ":" };
      }
    };
  }

  return {
    __proto__: null,
    callMessages,
    callReader,
    bytesCallText,
    valuesCallText,
    isFlat,
    refusal,
    replyIdOf,
    withReplyId,
    forwardReply,
    forwardDelivery,
    replyReader,
  };
})();
