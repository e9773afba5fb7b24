// Changes the window through the window facility and reads back what the platform made of
// them: the client size after a resize below its minimum and above its maximum (once the page
// has seen its size change), and, through native code that reads the X server, the window's
// hints and a pixel of its transparent page over the new background colour.
(async function () {
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const call = (command, args) => invoke("plugin:window|" + command, args);
  // The next resize of the page's viewport to one that `fits`, or what it is after 30 s.
  const resized = (fits) =>
    new Promise((resolve) => {
      const size = () => [window.innerWidth, window.innerHeight];
      if (fits(...size())) return resolve(size());
      const seen = () => {
        if (!fits(...size())) return;
        window.removeEventListener("resize", seen);
        clearTimeout(deadline);
        resolve(size());
      };
      const deadline = setTimeout(() => {
        window.removeEventListener("resize", seen);
        resolve(size());
      }, 30000);
      window.addEventListener("resize", seen);
    });
  const report = {};
  try {
    await call("set_min_size", { value: { width: 500, height: 400 } });
    await call("set_size", { value: { width: 100, height: 100 } });
    report.belowMinimum = await resized((w, h) => w >= 500 && h >= 400);
    await call("set_max_size", { value: { width: 600, height: 450 } });
    await call("set_size", { value: { width: 900, height: 900 } });
    report.aboveMaximum = await resized((w, h) => w > 500 && h > 400);
    await call("set_maximizable", { value: false });
    await call("set_focusable", { value: false });
    await call("set_background_color", { value: [10, 120, 200] });
    report.native = await invoke("probe", { colour: [10, 120, 200] });
  } catch (error) {
    report.failed = String(error);
  }
  await invoke("report", { report });
  await invoke("plugin:app|exit", { code: 0 });
})();
