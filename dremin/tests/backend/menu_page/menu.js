// Listens to the shell's menu event, says so through the bridge, and reports each item id it
// hears, with the page's height then (the menu bar takes its share of the window).
(function () {
  "use strict";
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  Object.defineProperty(window, "__DREMIN_CALLBACKS__", {
    value: Object.freeze({
      run(id, event) {
        if (id === 1) invoke("heard", { id: event.payload, height: window.innerHeight });
      },
    }),
  });
  invoke("plugin:event|listen", { event: "dremin://menu", handler: 1, target: null }).then(() =>
    invoke("listening", { height: window.innerHeight }),
  );
})();
