// Dremin's global interface: the shell's page-side operations on one global object,
// window.__DREMIN__, as thin wrappers over the command bridge.
(function () {
  "use strict";
  if (!window.__DREMIN_INTERNALS__ || Object.prototype.hasOwnProperty.call(window, "__DREMIN__")) {
    return;
  }
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const plugin = (name) => (command, args) => invoke("plugin:" + name + "|" + command, args);
  const app = plugin("app");
  const windowCall = plugin("window");
  Object.defineProperty(window, "__DREMIN__", {
    value: {
      core: Object.freeze({ invoke }),
      app: Object.freeze({
        getName: () => app("name"),
        getVersion: () => app("version"),
        getIdentifier: () => app("identifier"),
        getDreminVersion: () => app("dremin_version"),
      }),
      window: Object.freeze({
        title: (label = "main") => windowCall("title", { label }),
      }),
    },
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
