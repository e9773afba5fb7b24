// Run by dremin-page-api-reference in a bare script context, before the page's interface
// scripts: it stands in for the bridge with an invoke that only notes the commands it is
// handed, and defines __DREMIN_PAGE_API_PROBE__(), which the tool calls once the interface
// scripts ran. That walks window.__DREMIN__ and returns, as JSON text, each namespace with its
// functions, values and classes, and each function with the commands one call of it sends.
(function () {
  "use strict";
  globalThis.window = globalThis;
  let heard = null;
  // Never settles: nothing a call starts runs later, while another member is being probed.
  function invoke(command) {
    if (heard !== null) {
      heard.push(String(command));
    }
    return new Promise(() => {});
  }
  // The bridge's registry of event callbacks, which the interface's listeners use.
  let nextCallback = 1;
  Object.defineProperty(globalThis, "__DREMIN_CALLBACKS__", {
    value: Object.freeze({ register: () => nextCallback++, unregister() {}, run() {} }),
  });
  Object.defineProperty(globalThis, "__DREMIN_INTERNALS__", {
    value: Object.freeze({
      invoke,
      ipc: Object.freeze({ pattern: "brownfield" }),
      labels: Object.freeze({ window: "probe", webview: "probe" }),
    }),
  });
  // What the shell puts in place of the global script's placeholders, as data: the system's path
  // separators (their values do not change what the interface publishes).
  Object.defineProperty(globalThis, "__DREMIN_PATH_SEPARATORS__", {
    value: Object.freeze({ sep: "/", delimiter: ":" }),
  });

  // Arguments for a probing call: empty lists read as strings, sequences and option objects.
  const placeholders = () => [[], [], []];
  const sourceOf = (fn) => Function.prototype.toString.call(fn);
  const isClass = (value) => typeof value === "function" && /^class\b/.test(sourceOf(value));

  // The commands that `run` sends, each once, in the order sent.
  function commandsOf(run) {
    heard = [];
    try {
      run();
    } catch (error) {
      // What the call did before it threw is what it sends.
    }
    const sent = heard;
    heard = null;
    return [...new Set(sent)];
  }

  // The parameters as written in the source ("code = 0", "...paths").
  function parametersOf(source) {
    const bare = /^(?:async\s+)?([A-Za-z_$][\w$]*)\s*=>/.exec(source);
    if (bare) {
      return [bare[1]];
    }
    const open = source.indexOf("(");
    if (open < 0) {
      return [];
    }
    const parameters = [];
    let depth = 0;
    let current = "";
    for (let i = open + 1; i < source.length; ++i) {
      const c = source[i];
      if (depth === 0 && (c === ")" || c === ",")) {
        if (current.trim() !== "") {
          parameters.push(current.trim().replace(/\s+/g, " "));
        }
        current = "";
        if (c === ")") {
          break;
        }
        continue;
      }
      depth += "([{".includes(c) ? 1 : ")]}".includes(c) ? -1 : 0;
      current += c;
    }
    return parameters;
  }

  function describeFunction(name, fn, call) {
    if (fn === invoke) {
      return { name, parameters: ["command", "args", "options"], callPath: true, commands: [] };
    }
    return { name, parameters: parametersOf(sourceOf(fn)), callPath: false, commands: commandsOf(call) };
  }

  function describeClass(name, Class) {
    const source = sourceOf(Class);
    const constructorAt = source.indexOf("constructor(");
    const instance = new Class(...placeholders());
    const functionsOf = (owner, names, call) =>
      names.filter((member) => typeof owner[member] === "function")
        .map((member) => describeFunction(member, owner[member], () => call(member)));
    const statics = Object.getOwnPropertyNames(Class).filter(
      (member) => !["length", "name", "prototype"].includes(member));
    // An instance's methods, its class's own first, then those it inherits.
    const methods = [];
    for (let proto = Class.prototype; proto && proto !== Object.prototype;
      proto = Object.getPrototypeOf(proto)) {
      for (const member of Object.getOwnPropertyNames(proto)) {
        if (member !== "constructor" && !methods.includes(member)) {
          methods.push(member);
        }
      }
    }
    return {
      name,
      parameters: constructorAt < 0 ? [] : parametersOf(source.slice(constructorAt)),
      fields: Object.getOwnPropertyNames(instance),
      statics: functionsOf(Class, statics, (member) => Class[member](...placeholders())),
      methods: functionsOf(Class.prototype, methods, (member) => instance[member](...placeholders())),
    };
  }

  function describeNamespace(name, space) {
    const described = { name, functions: [], values: [], classes: [] };
    for (const member of Object.getOwnPropertyNames(space)) {
      const value = space[member];
      if (isClass(value)) {
        described.classes.push(describeClass(member, value));
      } else if (typeof value === "function") {
        described.functions.push(
          describeFunction(member, value, () => space[member](...placeholders())));
      } else {
        described.values.push({ name: member, type: Array.isArray(value) ? "array" : typeof value });
      }
    }
    return described;
  }

  globalThis.__DREMIN_PAGE_API_PROBE__ = () => {
    const api = globalThis.__DREMIN__;
    if (api === undefined) {
      throw new Error("the interface scripts published no window.__DREMIN__");
    }
    return JSON.stringify({
      namespaces: Object.getOwnPropertyNames(api).map((name) => describeNamespace(name, api[name])),
    });
  };
})();
