// The announcing end of the script-dialog gate. It runs in the shell's script world "dremin",
// which the shell adds only to frames of the local origin and which page scripts cannot enter:
// only from here does an announcement reach the shell.
(function () {
  "use strict";
  if (self.origin === "null") {
    return;
  }
  const handler = window.webkit.messageHandlers.dremin_dialog;
  document.addEventListener("__dremin_dialog", (event) => {
    if (typeof event.detail === "string") {
      handler.postMessage(event.detail);
    }
  });
})();
