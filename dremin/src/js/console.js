// The page's console in a development run: each message is also announced to the shell's
// world, which writes it to the log. Added only to frames of the run's pages (the development
// server's, else the bundle's), before the page's own scripts; frames of other origins have
// neither this nor the relay, so nothing of theirs reaches the log.
(function () {
  "use strict";
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const toText = String;
  const isError = (value) => value instanceof Error;
  const target = document;
  const text = (value) => {
    if (typeof value === "string") return value;
    if (isError(value)) return toText(value.stack || value);
    try {
      const json = stringify(value);
      if (json !== undefined) return json;
    } catch (e) {}
    return toText(value);
  };
  for (const level of ["debug", "log", "info", "warn", "error"]) {
    const original = console[level];
    console[level] = function (...values) {
      try {
        const message = values.map(text).join(" ");
        dispatch.call(target, new Custom("__dremin_console", { __proto__: null, detail: stringify([level, message]) }));
      } catch (e) {}
      return original.apply(this, values);
    };
  }
})();
