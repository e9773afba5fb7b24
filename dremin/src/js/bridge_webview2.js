// The bridge's forwarder in a WebView2 web view. WebView2 offers no script world of its own,
// so it runs in the page's world, first of all scripts and only in documents of the local
// origin, and takes everything it uses before any page script can replace it. Each call from
// the page's bridge goes to the native side through the web view's message channel with the
// per-process key; the native side learns the calling document's origin from the engine, and
// posts each reply back as text, which goes on to the page's bridge.
// The shell replaces the placeholder with the key as a JSON string.
(function () {
  "use strict";
  const key = __DREMIN_BRIDGE_KEY__;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) {
    return;
  }
  const post = channel.postMessage.bind(channel);
  const listenTo = channel.addEventListener.bind(channel);
  const stringify = JSON.stringify;
  const isSafeInteger = Number.isSafeInteger;
  const toNumber = Number;
  const indexOf = Function.prototype.call.bind(String.prototype.indexOf);
  const slice = Function.prototype.call.bind(String.prototype.slice);
  const dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const listen = Function.prototype.call.bind(EventTarget.prototype.addEventListener);
  const Custom = CustomEvent;
  const target = document;
  listen(target, "__dremin_call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") {
      return;
    }
    const newline = indexOf(detail, "\n");
    const id = toNumber(slice(detail, 0, newline));
    if (newline < 1 || !isSafeInteger(id)) {
      return;
    }
    // Written by hand, so that nothing a page puts on the prototypes sees the key.
    post('{"key":"' + key + '","id":' + id + ',"call":' + stringify(slice(detail, newline + 1)) + "}");
  });
  listenTo("message", (event) => {
    if (typeof event.data === "string") {
      dispatch(target, new Custom("__dremin_reply", { detail: event.data }));
    }
  });
})();
