// What every page of the windows app shares: the bridge's invoke, a call's outcome as data, and
// a listener of the event "hello" that tells native code it heard it.
"use strict";
const invoke = window.__DREMIN_INTERNALS__.invoke;
const outcome = (call) => call.then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
function onHello(then) {
  const handler = window.__DREMIN_CALLBACKS__.register((event) =>
    invoke("heard", { payload: event.payload }).then(then),
  );
  return invoke("plugin:event|listen", { event: "hello", target: null, handler });
}
