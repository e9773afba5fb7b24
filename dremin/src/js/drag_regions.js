// The shell's page-wide handler for window-drag regions: a press of the primary button on an
// element marked with the attribute data-dremin-drag-region asks the native side to move the
// window with the pointer, as a press on the title bar would. Whether the page may is for its
// permissions to decide; a refusal is written to the console.
(function () {
  "use strict";
  const internals = window.__DREMIN_INTERNALS__;
  if (!internals) {
    return;
  }
  const invoke = internals.invoke;

  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) {
      return;
    }
    if (!event.target.hasAttribute("data-dremin-drag-region")) {
      return;
    }
    // The press is the window's now: no text selection or focus change in the page.
    event.preventDefault();
    invoke("plugin:window|start_dragging").catch((error) => {
      console.error("could not move the window:", error);
    });
  });
})();
