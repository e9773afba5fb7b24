// The page side of the command bridge, added to every page of the local origin before the
// page's own scripts. The shell replaces the two placeholders with JSON values: the
// per-process key, and the description of the pattern in which the page talks to the bridge.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__DREMIN_INTERNALS__")) {
    return;
  }
  const key = __DREMIN_IPC_KEY__;
  const pattern = __DREMIN_PATTERN__;
  const endpoint = "dremin-ipc://localhost/";
  // Taken before any page script runs, so a page cannot intercept the key through them.
  const send = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;

  function decode(text) {
    return text.length === 0 ? null : parse(text);
  }

  // Sends `cmd` with `args` (an argument object, or an ArrayBuffer / typed array sent as raw
  // bytes). Resolves with the reply value, rejects with the error value.
  function invoke(cmd, args = {}, options = undefined) {
    void options;
    let body;
    let kind;
    try {
      if (args instanceof ArrayBuffer || isView(args)) {
        kind = "bytes";
        body = args instanceof ArrayBuffer ? args : args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
      } else {
        kind = "json";
        body = stringify(args === undefined ? {} : args);
      }
    } catch (error) {
      return Promise.reject(error);
    }
    const url = endpoint + encode(String(cmd)) + "?key=" + key + "&payload=" + kind;
    return send(url, { method: "POST", body, cache: "no-store" }).then((response) =>
      response.text().then((text) => {
        const value = decode(text);
        if (response.ok) {
          return value;
        }
        throw value;
      }),
    );
  }

  Object.defineProperty(window, "__DREMIN_INTERNALS__", {
    value: Object.freeze({ invoke, ipc: Object.freeze(pattern) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
