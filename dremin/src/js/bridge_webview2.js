// The bridge's forwarder in a WebView2 web view. WebView2 offers no script world of its own,
// so it runs in the page's world, first of all scripts and only in documents of the local
// origin, and takes everything it uses before any page script can replace it (and what it
// makes, the init dictionaries of its events and the calls it writes as text, has no
// prototype a page script could add to). The page's
// bridge shows it an element of its own at document start (kept out of the document); each
// call, an event on that element, goes to the native side through the web view's message
// channel with the per-process key (the native side learns the calling document's origin from
// the engine), and each reply, posted back as text, goes back as an event on the element its
// call came on.
// The shell replaces the placeholders with the key as a JSON string, the longest call it takes
// (in characters of its text, bytes one each) and its refusal of a longer one as a JSON string:
// a longer call is answered here, before it is copied on its way.
(function () {
  "use strict";
  const key = __DREMIN_BRIDGE_KEY__;
  const largest = __DREMIN_LARGEST_CALL__;
  const tooLong = __DREMIN_CALL_TOO_LONG__;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) {
    return;
  }
  const apply = Reflect.apply;
  const getterOf = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const post = channel.postMessage.bind(channel);
  const listenTo = channel.addEventListener.bind(channel);
  const stringify = JSON.stringify;
  const isSafeInteger = Number.isSafeInteger;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const createObject = Object.create;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const toNumber = Number;
  const fromCharCode = String.fromCharCode;
  const toBase64 = window.btoa;
  const Bytes = Uint8Array;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
  const subarray = Object.getPrototypeOf(Uint8Array.prototype).subarray;
  const detailOf = getterOf(CustomEvent.prototype, "detail");
  const relatedOf = getterOf(MouseEvent.prototype, "relatedTarget");
  const preventDefault = Event.prototype.preventDefault;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const nodeTypeOf = getterOf(Node.prototype, "nodeType");
  const ownerDocumentOf = getterOf(Node.prototype, "ownerDocument");
  const Plain = Event;
  const Message = CustomEvent;
  // Where the page's bridge offers its element (see there); only an element of this document is
  // taken.
  const page = document;
  const target = document.fonts;
  // The elements served so far: each is served once, however often it is offered.
  const served = new WeakSet();
  const has = WeakSet.prototype.has;
  const add = WeakSet.prototype.add;
  // Calls sent on and not yet answered, by the id they carry to the native side: the element
  // they came on and their id there.
  const waiting = Object.create(null);
  let nextId = 1;

  // Whether `value` is an element of this document: the getters throw for anything that is not
  // a node.
  function isOwnElement(value) {
    try {
      return apply(nodeTypeOf, value, []) === 1 && apply(ownerDocumentOf, value, []) === page;
    } catch (error) {
      return false;
    }
  }

  // Whether `value` is an ArrayBuffer: the getter throws for anything else, whatever the page
  // did to `instanceof` since.
  function isBuffer(value) {
    try {
      apply(bufferLength, value, []);
      return true;
    } catch (error) {
      return false;
    }
  }

  function base64Of(bytes) {
    let text = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      text += apply(fromCharCode, null, apply(subarray, bytes, [i, i + chunk]));
    }
    return toBase64(text);
  }

  // The arguments of `args` that are undefined, as {0: name, 1: name, ..., count}.
  function undefinedOf(args) {
    const names = createObject(null);
    names.count = 0;
    const keys = keysOf(args);
    for (let i = 0; i < keys.length; ++i) {
      if (args[keys[i]] === undefined) {
        names[names.count++] = keys[i];
      }
    }
    return names;
  }

  // A call as the page's bridge sends it: "<id>\n<call text>", [id, command, argument object],
  // [id, command, ArrayBuffer], or [id, command, argument object, count] followed by `count`
  // strings, one message each, which take the places of the arguments that are undefined, in
  // order.
  function serve(link) {
    let awaited = null;
    apply(listen, link, [
      "__dremin_call",
      (event) => {
        let data = apply(detailOf, event, []);
        if (awaited !== null) {
          const call = awaited;
          call.args[call.names[call.next++]] = data;
          if (call.next < call.names.count) {
            return;
          }
          awaited = null;
          data = [call.id, call.cmd, call.args];
        } else if (isArray(data) && data.length === 4 && typeof data[2] === "object" && data[2] !== null) {
          const names = undefinedOf(data[2]);
          if (isSafeInteger(data[3]) && data[3] > 0 && names.count === data[3]) {
            awaited = { id: data[0], cmd: data[1], args: data[2], names, next: 0 };
          }
          return;
        } else if (typeof data === "string") {
          const end = apply(indexOf, data, ["\n"]);
          const digits = end > 0 && end <= 15 ? apply(slice, data, [0, end]) : "";
          const number = toNumber(digits);
          if (digits === "" || "" + number !== digits) {
            return;
          }
          data = [number, apply(slice, data, [end + 1])];
        }
        if (!isArray(data) || !isSafeInteger(data[0])) {
          return;
        }
        let text = data[1];
        const refuse = () =>
          apply(dispatch, link, [
            new Message("__dremin_answer", {
              __proto__: null,
              detail: stringify({ __proto__: null, id: data[0], ok: false, value: tooLong }),
            }),
          ]);
        if (data.length === 3 && typeof text === "string" && isBuffer(data[2]) && apply(bufferLength, data[2], []) > largest) {
          refuse();
          return;
        }
        if (data.length === 3 && typeof text === "string" && isBuffer(data[2])) {
          text = stringify({ __proto__: null, cmd: text, kind: "bytes", args: base64Of(new Bytes(data[2])) });
        } else if (data.length === 3 && typeof text === "string" && typeof data[2] === "object") {
          // An argument object the page's bridge sent as values; this shell reads calls as text.
          text = stringify({ __proto__: null, cmd: text, kind: "json", args: data[2] });
        } else if (data.length !== 2 || typeof text !== "string") {
          return;
        }
        if (text.length > largest) {
          refuse();
          return;
        }
        const id = nextId++;
        waiting[id] = [link, data[0]];
        // Written by hand, so that nothing a page puts on the prototypes sees the key.
        post('{"key":"' + key + '","id":' + id + ',"call":' + stringify(text) + "}");
      },
    ]);
  }

  apply(listen, target, [
    "__dremin_connect",
    (event) => {
      let link;
      try {
        link = apply(relatedOf, event, []);
      } catch (error) {
        return;  // not the offer of an element
      }
      if (!isOwnElement(link)) {
        return;
      }
      apply(preventDefault, event, []);
      if (!apply(has, served, [link])) {
        apply(add, served, [link]);
        serve(link);
      }
    },
  ]);
  apply(dispatch, target, [new Plain("__dremin_ready")]);

  // A reply reads {"id":<id>,...}: it goes on with the id its call had on its channel.
  const head = '{"id":';
  listenTo("message", (event) => {
    const text = event.data;
    if (typeof text !== "string") {
      return;
    }
    const comma = apply(indexOf, text, [","]);
    const id = toNumber(apply(slice, text, [head.length, comma]));
    const to = waiting[id];
    if (comma < 0 || !to) {
      return;
    }
    delete waiting[id];
    apply(dispatch, to[0], [
      new Message("__dremin_answer", { __proto__: null, detail: head + to[1] + apply(slice, text, [comma]) }),
    ]);
  });
})();
