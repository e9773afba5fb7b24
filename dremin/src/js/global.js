// Dremin's global interface: the shell's page-side operations on one global object,
// window.__DREMIN__, as thin wrappers over the command bridge. Whether a call succeeds is for
// the page permissions to decide; refusals reject the returned promise with their message.
// Each namespace of the object is built when a script first reads it: most pages use one or
// two, and building all of them on every page costs the web process more than a megabyte.
// The shell replaces the placeholder with a JSON value: the system's path separators.
(function () {
  "use strict";
  const internals = window.__DREMIN_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, "__DREMIN__")) {
    return;
  }
  // The page's one call path, published as core.invoke; __DREMIN_INTERNALS__.invoke is the same
  // function, kept for pages written against it.
  const invoke = internals.invoke;
  // The labels of the window and web view showing this page, as the shell told the bridge;
  // without them a current window or web view names none, and its calls go to the caller's.
  const pageLabels = internals.labels || {};
  const currentWindowLabel = pageLabels.window ?? undefined;
  const currentWebviewLabel = pageLabels.webview ?? undefined;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  // Like the bridge, this script runs before any page script and takes now what it uses later
  // on replies and event deliveries, which a page script must not be handed.
  const apply = Reflect.apply;
  const PromiseOf = Promise;
  const promiseThen = Promise.prototype.then;
  const prototypeOf = Object.getPrototypeOf;
  const setPrototypeOf = Object.setPrototypeOf;
  const mapOf = Array.prototype.map;

  // A promise of what `make` returns for the value that the promise `call()` returns fulfils
  // with, settled as the bridge settles its replies: with no `then` of a prototype looked up on
  // the way. (What `call` or `make` throws rejects it.)
  function after(call, make) {
    return new PromiseOf((resolve, reject) => {
      const made = (value) => {
        let result;
        try {
          result = make(value);
        } catch (error) {
          reject(error);
          return;
        }
        if (result === null || (typeof result !== "object" && typeof result !== "function")) {
          resolve(result);
          return;
        }
        const proto = prototypeOf(result);
        setPrototypeOf(result, null);
        resolve(result);
        setPrototypeOf(result, proto);
      };
      apply(promiseThen, call(), [made, reject]);
    });
  }

  // The callbacks that the native side calls by id (event delivery) are the bridge's.
  const callbacks = window.__DREMIN_CALLBACKS__;
  const transformCallback = callbacks.register;
  const unregisterCallback = callbacks.unregister;

  const plugin = (name) => (command, args) => invoke("plugin:" + name + "|" + command, args);
  const appCall = plugin("app");
  const eventCall = plugin("event");
  const pathCall = plugin("path");
  const windowCall = plugin("window");
  const webviewCall = plugin("webview");
  const imageCall = plugin("image");
  const resourcesCall = plugin("resources");
  const menuCall = plugin("menu");
  const trayCall = plugin("tray");

  // ---- events ----
  function buildEvent() {
    const event = {
      // Calls `handler` with {event, id, payload} for each `name` event; resolves with a
      // function that stops listening. options.target: hear only what is sent to that label.
      listen(name, handler, options = undefined) {
        let id;
        const listening = () => {
          id = transformCallback(handler);
          const target = options === undefined ? null : (options.target ?? null);
          return eventCall("listen", { event: name, target, handler: id });
        };
        return after(listening, (eventId) => () => {
          unregisterCallback(id);
          return eventCall("unlisten", { event: name, eventId });
        });
      },
      once(name, handler, options = undefined) {
        let stop = null;
        const heard = (message) => {
          if (stop) {
            stop();
          }
          handler(message);
        };
        return after(
          () => event.listen(name, heard, options),
          (stopListening) => (stop = stopListening),
        );
      },
      emit: (name, payload) => eventCall("emit", { event: name, payload }),
      emitTo: (target, name, payload) => eventCall("emit_to", { target, event: name, payload }),
    };
    return freeze(event);
  }

  // ---- application ----
  function buildApp() {
    const app = {
      getName: () => appCall("name"),
      getVersion: () => appCall("version"),
      getIdentifier: () => appCall("identifier"),
      getDreminVersion: () => appCall("dremin_version"),
      getBundleType: () => appCall("bundle_type"),
      supportsMultipleWindows: () => appCall("supports_multiple_windows"),
      show: () => appCall("app_show"),
      hide: () => appCall("app_hide"),
      setTheme: (theme) => appCall("set_app_theme", { theme: theme ?? null }),
      exit: (code = 0) => appCall("exit", { code }),
      // Listens to an application-wide event; resolves with a function that stops listening.
      listen(name, handler) {
        let id;
        const listening = () => {
          id = transformCallback(handler);
          return appCall("register_listener", { event: name, handler: id });
        };
        return after(listening, (channelId) => () => {
          unregisterCallback(id);
          return appCall("remove_listener", { event: name, channelId });
        });
      },
    };
    return freeze(app);
  }

  // ---- paths ----
  const pathSeparators = __DREMIN_PATH_SEPARATORS__;
  function buildPath() {
    const folders = [
      "audio", "cache", "config", "data", "localData", "document", "download", "picture",
      "public", "video", "desktop", "template", "resource", "temp", "home", "runtime", "font",
      "executable", "appConfig", "appData", "appLocalData", "appCache", "appLog",
    ];
    const path = {
      sep: pathSeparators.sep,
      delimiter: pathSeparators.delimiter,
      folders: freeze(folders.slice()),
      resolveDirectory: (directory, relative) => pathCall("resolve_directory", { directory, path: relative ?? null }),
      join: (...paths) => pathCall("join", { paths }),
      resolve: (...paths) => pathCall("resolve", { paths }),
      normalize: (value) => pathCall("normalize", { path: value }),
      dirname: (value) => pathCall("dirname", { path: value }),
      basename: (value, ext) => pathCall("basename", { path: value, ext: ext ?? null }),
      extname: (value) => pathCall("extname", { path: value }),
      isAbsolute: (value) => pathCall("is_absolute", { path: value }),
    };
    for (const folder of folders) {
      path[folder + "Dir"] = () => path.resolveDirectory(folder);
    }
    return freeze(path);
  }

  // ---- windows; a window without a label is the calling one ----
  function buildWindow() {
    // "set_always_on_top" → "setAlwaysOnTop"
    const camel = (name) =>
      name.split("_").map((part, i) => (i ? part[0].toUpperCase() + part.slice(1) : part)).join("");
    class Window {
      constructor(label) {
        this.label = label;
      }
      monitorFromPoint(x, y) {
        return windowCall("monitor_from_point", { label: this.label, x, y });
      }
    }
    const windowQueries = [
      "title", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
      "is_always_on_top", "theme", "current_monitor", "primary_monitor", "available_monitors",
      "cursor_position", "internal_toggle_maximize", "close", "destroy", "show", "hide", "minimize",
      "unminimize", "maximize", "unmaximize", "toggle_maximize", "set_focus", "center",
    ];
    for (const command of windowQueries) {
      Window.prototype[camel(command)] = function () {
        return windowCall(command, { label: this.label });
      };
    }
    const windowSetters = [
      "set_title", "set_resizable", "set_decorations", "set_closable", "set_enabled",
      "set_skip_taskbar", "set_fullscreen", "set_always_on_top", "set_size", "set_position",
    ];
    for (const command of windowSetters) {
      Window.prototype[camel(command)] = function (value) {
        return windowCall(command, { label: this.label, value });
      };
    }
    const windows = {
      Window,
      getCurrentWindow: () => new Window(currentWindowLabel),
      getAllWindows: () =>
        after(() => windowCall("get_all_windows"), (labels) => apply(mapOf, labels, [(label) => new Window(label)])),
      currentMonitor: () => windowCall("current_monitor"),
      primaryMonitor: () => windowCall("primary_monitor"),
      availableMonitors: () => windowCall("available_monitors"),
      monitorFromPoint: (x, y) => windowCall("monitor_from_point", { x, y }),
      cursorPosition: () => windowCall("cursor_position"),
    };
    return freeze(windows);
  }

  // ---- web views; one per window, labelled like it ----
  function buildWebview() {
    class Webview {
      constructor(label) {
        this.label = label;
      }
      position() {
        return webviewCall("webview_position", { label: this.label });
      }
      size() {
        return webviewCall("webview_size", { label: this.label });
      }
      setZoom(value) {
        return webviewCall("set_webview_zoom", { label: this.label, value });
      }
      setFocus() {
        return webviewCall("set_webview_focus", { label: this.label });
      }
      show() {
        return webviewCall("webview_show", { label: this.label });
      }
      hide() {
        return webviewCall("webview_hide", { label: this.label });
      }
      toggleDevtools() {
        return webviewCall("internal_toggle_devtools", { label: this.label });
      }
    }
    const webview = {
      Webview,
      getCurrentWebview: () => new Webview(currentWebviewLabel),
      getAllWebviews: () =>
        after(() => webviewCall("get_all_webviews"), (entries) =>
          apply(mapOf, entries, [(entry) => new Webview(entry.label)]),
        ),
    };
    return freeze(webview);
  }

  // ---- images, held natively and named by resource id ----
  function buildImage() {
    class Image {
      constructor(rid) {
        this.rid = rid;
      }
      static new(rgba, width, height) {
        return after(() => imageCall("new", { rgba: Array.from(rgba), width, height }), (rid) => new Image(rid));
      }
      static fromBytes(bytes) {
        return after(() => imageCall("from_bytes", { bytes: Array.from(bytes) }), (rid) => new Image(rid));
      }
      static fromPath(value) {
        return after(() => imageCall("from_path", { path: value }), (rid) => new Image(rid));
      }
      rgba() {
        return after(() => imageCall("rgba", { rid: this.rid }), (bytes) => new Uint8Array(bytes));
      }
      size() {
        return imageCall("size", { rid: this.rid });
      }
      close() {
        return resourcesCall("close", { rid: this.rid });
      }
    }
    return freeze({ Image });
  }

  // ---- native menus, held natively and named by resource id: a window's menu bar or a popup.
  // An activated item is heard as the event "dremin://menu" whose payload is its id ----
  function buildMenu() {
    const isArray = Array.isArray;
    const ridsOf = (items) =>
      isArray(items) ? apply(mapOf, items, [(item) => item.rid]) : [items.rid];
    const create = (kind, options, Kind) => {
      const given = options ?? {};
      const sent = { ...given };
      if (given.items !== undefined) {
        sent.items = ridsOf(given.items);
      }
      return after(() => menuCall("new", { kind, options: sent }), (made) => new Kind(made[0], made[1]));
    };
    // An item as the shell describes it ({rid, id, kind}), as an object of its class.
    const itemOf = (entry) => (entry === null ? null : new kinds[entry.kind](entry.rid, entry.id));
    class MenuItemBase {
      constructor(rid, id) {
        this.rid = rid;
        this.id = id;
      }
      text() {
        return menuCall("text", { rid: this.rid });
      }
      setText(text) {
        return menuCall("set_text", { rid: this.rid, text });
      }
      isEnabled() {
        return menuCall("is_enabled", { rid: this.rid });
      }
      setEnabled(enabled) {
        return menuCall("set_enabled", { rid: this.rid, enabled });
      }
      close() {
        return resourcesCall("close", { rid: this.rid });
      }
    }
    class MenuItem extends MenuItemBase {
      // options: {id, text, enabled, accelerator}
      static new(options = {}) {
        return create("MenuItem", options, MenuItem);
      }
      setAccelerator(accelerator) {
        return menuCall("set_accelerator", { rid: this.rid, accelerator: accelerator ?? null });
      }
      setIcon(image) {
        return menuCall("set_icon", { rid: this.rid, icon: image ? image.rid : null });
      }
    }
    class CheckMenuItem extends MenuItem {
      // options: {id, text, enabled, checked, accelerator}
      static new(options = {}) {
        return create("Check", options, CheckMenuItem);
      }
      isChecked() {
        return menuCall("is_checked", { rid: this.rid });
      }
      setChecked(checked) {
        return menuCall("set_checked", { rid: this.rid, checked });
      }
    }
    class PredefinedMenuItem extends MenuItemBase {
      // options: {item: "separator", "copy", "cut", "paste", "select_all", "undo", "redo",
      // "minimize", "maximize", "fullscreen", "hide", "close_window", "quit" or "about", text}
      static new(options = {}) {
        return create("Predefined", options, PredefinedMenuItem);
      }
    }
    class MenuItemContainer extends MenuItemBase {
      append(items) {
        return menuCall("append", { rid: this.rid, items: ridsOf(items) });
      }
      prepend(items) {
        return menuCall("prepend", { rid: this.rid, items: ridsOf(items) });
      }
      insert(items, position) {
        return menuCall("insert", { rid: this.rid, items: ridsOf(items), position });
      }
      remove(item) {
        return menuCall("remove", { rid: this.rid, item: item.rid });
      }
      removeAt(position) {
        return after(() => menuCall("remove_at", { rid: this.rid, position }), itemOf);
      }
      items() {
        return after(() => menuCall("items", { rid: this.rid }), (entries) =>
          apply(mapOf, entries, [itemOf]),
        );
      }
      get(id) {
        return after(() => menuCall("get", { rid: this.rid, id }), itemOf);
      }
      // at: {x, y} in the web view's logical pixels (else at the pointer); window: a label.
      popup(at, window) {
        return menuCall("popup", { rid: this.rid, window: window ?? null, at: at ?? null });
      }
    }
    class Submenu extends MenuItemContainer {
      // options: {id, text, enabled, items}
      static new(options = {}) {
        return create("Submenu", options, Submenu);
      }
      setIcon(image) {
        return menuCall("set_icon", { rid: this.rid, icon: image ? image.rid : null });
      }
    }
    class Menu extends MenuItemContainer {
      // options: {id, items}
      static new(options = {}) {
        return create("Menu", options, Menu);
      }
      static default() {
        return after(() => menuCall("create_default"), (made) => new Menu(made[0], made[1]));
      }
      // Every window's bar, as this platform has no menu of the application apart from them;
      // resolves with the menu it replaced, if any.
      setAsAppMenu() {
        return after(() => menuCall("set_as_app_menu", { rid: this.rid }), itemOf);
      }
      setAsWindowMenu(window) {
        return after(
          () => menuCall("set_as_window_menu", { rid: this.rid, window: window ?? null }),
          itemOf,
        );
      }
    }
    const kinds = {
      Menu,
      Submenu,
      MenuItem,
      Check: CheckMenuItem,
      Predefined: PredefinedMenuItem,
    };
    setPrototypeOf(kinds, null);
    return freeze({ Menu, Submenu, MenuItem, CheckMenuItem, PredefinedMenuItem });
  }

  // ---- tray icons, named by resource id; a click on one is heard as the event "dremin://tray"
  // whose payload is {id, rid, type, button, position} ----
  function buildTray() {
    // An image or a menu goes to the shell as its resource id.
    const ridOf = (value) => (value === undefined || value === null ? null : value.rid);
    const trayOf = (made) => (made ? new TrayIcon(made[0], made[1]) : null);
    class TrayIcon {
      constructor(rid, id) {
        this.rid = rid;
        this.id = id;
      }
      // options: {id, icon (an Image), menu (a Menu), tooltip, title, showMenuOnLeftClick,
      // showMenuOnRightClick, visible}
      static new(options = {}) {
        const given = { ...options, icon: ridOf(options.icon), menu: ridOf(options.menu) };
        return after(() => trayCall("new", { options: given }), trayOf);
      }
      static getById(id) {
        return after(() => trayCall("get_by_id", { id }), trayOf);
      }
      // Resolves with whether an icon had the id.
      static removeById(id) {
        return trayCall("remove_by_id", { id });
      }
      setIcon(icon) {
        return trayCall("set_icon", { rid: this.rid, icon: ridOf(icon) });
      }
      setMenu(menu) {
        return trayCall("set_menu", { rid: this.rid, menu: ridOf(menu) });
      }
      setTooltip(tooltip) {
        return trayCall("set_tooltip", { rid: this.rid, tooltip: tooltip ?? null });
      }
      setTitle(title) {
        return trayCall("set_title", { rid: this.rid, title: title ?? null });
      }
      setVisible(visible) {
        return trayCall("set_visible", { rid: this.rid, visible });
      }
      setShowMenuOnLeftClick(onLeft) {
        return trayCall("set_show_menu_on_left_click", { rid: this.rid, onLeft });
      }
      setShowMenuOnRightClick(onRight) {
        return trayCall("set_show_menu_on_right_click", { rid: this.rid, onRight });
      }
      // Where the desktop's tray opens the menu itself (Linux), this is refused.
      showMenu() {
        return trayCall("show_menu", { rid: this.rid });
      }
      // An icon drawn as a template and a folder for icon files belong to other desktops:
      // this shell answers that it does not offer them.
      setIconAsTemplate(asTemplate) {
        return trayCall("set_icon_as_template", { rid: this.rid, asTemplate });
      }
      setTempDirPath(path) {
        return trayCall("set_temp_dir_path", { rid: this.rid, path: path ?? null });
      }
      close() {
        return resourcesCall("close", { rid: this.rid });
      }
    }
    return freeze({ TrayIcon });
  }

  // ---- dialogs, modal to the calling window; each promise settles when its dialog closes ----
  function buildDialog() {
    const dialogCall = plugin("dialog");
    return freeze({
      // A path, a list of them with `multiple`, or null when cancelled.
      open(options = {}) {
        return dialogCall("open", options);
      },
      save(options = {}) {
        return dialogCall("save", options);
      },
      message(message, options = {}) {
        return dialogCall("message", { ...options, message });
      },
      ask(message, options = {}) {
        return dialogCall("ask", { ...options, message });
      },
      confirm(message, options = {}) {
        return dialogCall("confirm", { ...options, message });
      },
    });
  }

  // ---- the desktop clipboard; an image read from it is an image resource's id ----
  function buildClipboard() {
    const clipboardCall = plugin("clipboard");
    return freeze({
      readText() {
        return clipboardCall("read_text");
      },
      writeText(text) {
        return clipboardCall("write_text", { text });
      },
      readImage() {
        return clipboardCall("read_image");
      },
      writeImage(rgba, width, height) {
        return clipboardCall("write_image", { rgba: Array.from(rgba), width, height });
      },
    });
  }

  // ---- desktop notifications, as far as the capability grants them ----
  function buildNotification() {
    const notificationCall = plugin("notification");
    return freeze({
      isPermissionGranted() {
        return notificationCall("is_permission_granted");
      },
      requestPermission() {
        return notificationCall("request_permission");
      },
      sendNotification(options) {
        const given = typeof options === "string" ? { title: options } : options;
        return notificationCall("notify", {
          title: given.title,
          body: given.body ?? null,
          icon: given.icon ?? null,
        });
      },
    });
  }

  // The interface. Not frozen itself: facilities (such as the opener) add their own members.
  const dremin = { core: freeze({ invoke, transformCallback, unregisterCallback }) };
  // A namespace is an ordinary member once built (or once a script sets it); until then a
  // getter that builds it stands in its place.
  const lazily = (name, build) => {
    const settle = (value) => {
      defineProperty(dremin, name, { value, writable: true, enumerable: true, configurable: true });
      return value;
    };
    defineProperty(dremin, name, {
      get: () => settle(build()),
      set: settle,
      enumerable: true,
      configurable: true,
    });
  };
  lazily("app", buildApp);
  lazily("event", buildEvent);
  lazily("path", buildPath);
  lazily("window", buildWindow);
  lazily("webview", buildWebview);
  lazily("image", buildImage);
  lazily("menu", buildMenu);
  lazily("tray", buildTray);
  lazily("dialog", buildDialog);
  lazily("clipboard", buildClipboard);
  lazily("notification", buildNotification);
  defineProperty(window, "__DREMIN__", {
    value: dremin,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
