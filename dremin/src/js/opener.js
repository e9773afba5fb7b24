if ("__DREMIN__" in window) {
  Object.defineProperty(window.__DREMIN__, "opener", {
    value: Object.freeze({
      openPath: (path, program) =>
        window.__DREMIN__.core.invoke("plugin:opener|open_path", { path, with: program }),
      openUrl: (url, program) =>
        window.__DREMIN__.core.invoke("plugin:opener|open_url", { url, with: program }),
      revealItemInDir: (paths) =>
        window.__DREMIN__.core.invoke("plugin:opener|reveal_item_in_dir", {
          paths: typeof paths === "string" ? [paths] : paths,
        }),
    }),
  });
}
