// Script dialogs of the application's pages. The web view does not say which frame raised a
// dialog, so a document of the local origin announces each of its dialogs (kind and message)
// to the shell just before raising it; the shell shows announced dialogs and refuses all
// others. Added only to frames of the local origin, before the page's own scripts.
(function () {
  "use strict";
  if (self.origin === "null") {
    return;
  }
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const toText = String;
  const target = document;
  const page = window;

  function gate(kind, original) {
    // The message as the engine will show it, made before the announcement so that a message
    // that cannot be turned into text announces nothing.
    const wrapped = {
      [kind](message = "", ...rest) {
        const text = toText(message);
        dispatch.call(target, new Custom("__dremin_dialog", { detail: stringify([kind, text]) }));
        return original.call(page, text, ...rest);
      },
    }[kind];
    Object.defineProperty(page, kind, {
      value: wrapped,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }

  gate("alert", page.alert);
  gate("confirm", page.confirm);
  gate("prompt", page.prompt);
})();
