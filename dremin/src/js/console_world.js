// The relay of a development run's console messages. It runs in the shell's script world
// "dremin", which the shell adds only to frames of the run's pages and which page scripts cannot
// enter: the message handler it posts to exists nowhere else. It relays only for documents of
// the pages' origin (the development server's or the local one), which the shell puts in place
// of the placeholder.
(function () {
  "use strict";
  if (self.origin !== __DREMIN_DEV_ORIGIN__) {
    return;
  }
  const handler = window.webkit.messageHandlers.dreminConsole;
  document.addEventListener("__dremin_console", (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    try {
      const [level, text] = JSON.parse(event.detail);
      handler.postMessage({ level, text }).catch(() => {});
    } catch (e) {}
  });
})();
