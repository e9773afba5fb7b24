// Listens to the shell's menu event, says so through the bridge, and reports each item id it
// hears, with the page's height then (the menu bar takes its share of the window).
(function () {
  "use strict";
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const handler = window.__DREMIN_CALLBACKS__.register((event) =>
    invoke("heard", { id: event.payload, height: window.innerHeight }),
  );
  invoke("plugin:event|listen", { event: "dremin://menu", handler, target: null }).then(() =>
    invoke("listening", { height: window.innerHeight }),
  );
})();
