// What every page of the windows app shares: the bridge's invoke, a call's outcome as data, and
// a listener of the event "hello" that tells native code it heard it.
"use strict";
const invoke = window.__DREMIN_INTERNALS__.invoke;
const outcome = (call) => call.then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
const handlers = new Map();
Object.defineProperty(window, "__DREMIN_CALLBACKS__", {
  value: Object.freeze({
    run(id, data) {
      const handler = handlers.get(id);
      if (handler) handler(data);
    },
  }),
});
function onHello(then) {
  handlers.set(1, (event) => invoke("heard", { payload: event.payload }).then(then));
  return invoke("plugin:event|listen", { event: "hello", target: null, handler: 1 });
}
