// The bridge's forwarder in a WebView2 web view. WebView2 offers no script world of its own,
// so it runs in the page's world, first of all scripts and only in documents of the local
// origin (top-level or framed), and takes everything it uses before any page script can
// replace it (and what it makes, the init dictionaries of its events and the calls it writes
// as text, has no prototype a page script could add to). The page's
// bridge shows it an element of its own at document start (kept out of the document); each
// call, an event on that element, goes to the native side through the document's message
// channel with the per-process key and a token naming this document (the native side learns
// the calling document's origin from the engine), and each reply, posted back as text, goes
// back as an event on the element its call came on. Events for this document's listeners come
// on the same channel, so that a reply and an event keep their order; so do the scripts native
// code runs in the top-level document, whose outcome goes back on it. A drag of files over the
// top-level document is told to the native side, the dropped files handed over with the drop.
// The wire forms are in dremin/docs/bridge-wire.md.
// The shell replaces the placeholders with the key as a JSON string, the longest call it takes
// (in characters of its text, bytes one each) and its refusal of a longer one as a JSON string:
// a longer call is answered here, before it is copied on its way.
(function () {
  "use strict";
  // #include "bridge_wire.js"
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
  const postWithObjects =
    typeof channel.postMessageWithAdditionalObjects === "function"
      ? channel.postMessageWithAdditionalObjects.bind(channel)
      : null;
  const listenTo = channel.addEventListener.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const then = Promise.prototype.then;
  const resolved = Promise.resolve.bind(Promise);
  const slice = String.prototype.slice;
  const Bytes = Uint8Array;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
  const detailOf = getterOf(CustomEvent.prototype, "detail");
  const relatedOf = getterOf(MouseEvent.prototype, "relatedTarget");
  const preventDefault = Event.prototype.preventDefault;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const dataTransferOf = getterOf(DragEvent.prototype, "dataTransfer");
  const typesOf = getterOf(DataTransfer.prototype, "types");
  const filesOf = getterOf(DataTransfer.prototype, "files");
  const xOf = getterOf(MouseEvent.prototype, "clientX");
  const yOf = getterOf(MouseEvent.prototype, "clientY");
  const includes = Array.prototype.includes;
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
  // This document's token: the native side sends its listeners' events by it.
  const random = new Bytes(16);
  crypto.getRandomValues(random);
  let frame = "";
  for (let i = 0; i < random.length; ++i) {
    frame += (random[i] < 16 ? "0" : "") + random[i].toString(16);
  }
  // What every message to the native side begins with, written by hand, so that nothing a
  // page puts on the prototypes sees the key.
  const envelope = '{"key":"' + key + '","frame":"' + frame + '",';
  // The first element offered, the page's bridge's: events go to it.
  let bridge = null;

  // Whether `value` is an element of this document: the getters throw for anything that is not
  // a node.
  function isOwnElement(value) {
    try {
      return apply(nodeTypeOf, value, []) === 1 && apply(ownerDocumentOf, value, []) === page;
    } catch (error) {
      return false;
    }
  }

  // Each call from `link`, once whole, goes to the native side as the page's bridge wrote it:
  // a call as text as its text, raw bytes as the text of a call of bytes, values as values in
  // the envelope (which the native side reads in the same pass).
  function serve(link) {
    const read = wire.callReader();
    apply(listen, link, [
      "__dremin_call",
      (event) => {
        const call = read(apply(detailOf, event, []));
        if (call === null) {
          return;
        }
        const refuse = () =>
          apply(dispatch, link, [
            new Message("__dremin_answer", { __proto__: null, detail: wire.refusal(call.id, tooLong) }),
          ]);
        let text = call.text;
        let values;
        if (call.bytes !== undefined) {
          if (apply(bufferLength, call.bytes, []) > largest) {
            refuse();
            return;
          }
          text = wire.bytesCallText(call.cmd, call.bytes);
        } else if (text === undefined) {
          // Values that nest (only a channel a page script offered sends them) go as text, which
          // the native side reads with its depth limit and answers.
          try {
            if (wire.isFlat(call.args)) {
              values = '"cmd":' + stringify(call.cmd) + ',"args":' + stringify(call.args);
            } else {
              text = wire.valuesCallText(call.cmd, call.args);
            }
          } catch (error) {
            return;
          }
        }
        if ((values === undefined ? text : values).length > largest) {
          refuse();
          return;
        }
        const id = nextId++;
        waiting[id] = [link, call.id];
        // Written by hand, so that nothing a page puts on the prototypes sees the key.
        post(envelope + '"id":' + id + "," + (values === undefined ? '"call":' + stringify(text) : values) + "}");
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
      bridge = bridge || link;
      if (!apply(has, served, [link])) {
        apply(add, served, [link]);
        serve(link);
      }
    },
  ]);
  apply(dispatch, target, [new Plain("__dremin_ready")]);

  // A delivery is one event for some of this document's listeners, {to: this document's token,
  // delivery: {event, listeners: [handler, listener id, ...], payload}}: each handler gets
  // {event, id, payload} as JSON text of its own. A delivery for another token, one made for
  // the document this one replaced, is dropped.
  function deliver(message) {
    if (message.to !== frame || !bridge) {
      return;
    }
    wire.forwardDelivery(message.delivery, (detail) =>
      apply(dispatch, bridge, [new Message("__dremin_answer", { __proto__: null, detail })]),
    );
  }

  // A script native code runs here, {run: its number, body, args: JSON text}: the body of an
  // async function of `args`, awaited; its result (JSON text) or its error's text goes back.
  function run(message) {
    const number = message.run;
    const answer = (ok, value) =>
      post(envelope + '"script":' + number + ',"ok":' + ok + ',"value":' + stringify(value) + "}");
    try {
      const body = new AsyncFunction("args", message.body);
      apply(then, resolved(apply(body, window, [parse(message.args)])), [
        (value) => answer(true, typeof value === "string" ? value : "null"),
        (error) => answer(false, toText(error && error.message ? error.message : error)),
      ]);
    } catch (error) {
      answer(false, toText(error && error.message ? error.message : error));
    }
  }

  // A reply goes on with the id its call had on its channel.
  listenTo("message", (event) => {
    const text = event.data;
    if (typeof text !== "string") {
      return;
    }
    const start = apply(slice, text, [0, 6]);
    if (start === '{"to":' || start === '{"run"') {
      let message;
      try {
        message = parse(text);
      } catch (error) {
        return;
      }
      if (start === '{"to":') {
        deliver(message);
      } else if (window === window.top) {
        run(message);
      }
      return;
    }
    const id = wire.replyIdOf(text);
    const to = id === undefined ? undefined : waiting[id];
    if (!to) {
      return;
    }
    delete waiting[id];
    apply(dispatch, to[0], [
      new Message("__dremin_answer", { __proto__: null, detail: wire.withReplyId(text, to[1]) }),
    ]);
  });

  // A drag of files over the top-level document: where it comes in and moves, that it leaves,
  // and the files dropped, handed over with the drop (only then). The page never navigates to
  // what is dropped on it. Anything else dragged is left to the page.
  function carriesFiles(event) {
    try {
      return apply(includes, apply(typesOf, apply(dataTransferOf, event, []), []), ["Files"]);
    } catch (error) {
      return false;
    }
  }
  function tellDrag(kind, event) {
    const text =
      envelope + '"drag":"' + kind + '","x":' + apply(xOf, event, []) + ',"y":' + apply(yOf, event, []) + "}";
    if (kind === "drop" && postWithObjects) {
      postWithObjects(text, apply(filesOf, apply(dataTransferOf, event, []), []));
    } else {
      post(text);
    }
  }
  if (window === window.top) {
    // How many elements the drag is over: it enters the document when the first is entered,
    // and leaves it when the last is left.
    let depth = 0;
    const onDrag = (kind) => (event) => {
      if (!carriesFiles(event)) {
        return;
      }
      if (kind !== "leave") {
        apply(preventDefault, event, []);
      }
      if (kind === "enter" && depth++ > 0) {
        return;
      }
      if (kind === "leave" && (depth === 0 || --depth > 0)) {
        return;
      }
      if (kind === "drop") {
        depth = 0;
      }
      tellDrag(kind, event);
    };
    apply(listen, window, ["dragenter", onDrag("enter"), true]);
    apply(listen, window, ["dragover", onDrag("over"), true]);
    apply(listen, window, ["dragleave", onDrag("leave"), true]);
    apply(listen, window, ["drop", onDrag("drop"), true]);
  }

  // A document that goes (its frame removed, or another document loaded in it) takes its
  // listeners with it at once, not on the next event sent to them.
  apply(listen, window, [
    "pagehide",
    () => {
      post(envelope + '"id":0,"call":' + stringify('{"cmd":"plugin:event|unlisten","kind":"json","args":{"all":true}}') + "}");
    },
  ]);
})();
