// Puts an icon with a menu in the tray and reports (to the app, which prints it for the
// driver) each step and each event the tray host's calls cause: the host clicks the icon,
// chooses "Open" (the page then changes the tooltip), then "Wrap" (the page takes the icon
// out and shows a second one, made hidden); a click on the second one ends the run. Without a
// tray host the page reports how the first icon was refused.
(async function () {
  "use strict";
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const dremin = window.__DREMIN__;
  const { TrayIcon } = dremin.tray;
  const step = (name, value) => invoke("step", { name, value });
  const outcome = async (call) => {
    try {
      return { ok: await call() };
    } catch (error) {
      return { error: String(error) };
    }
  };
  const fixture = await invoke("fixture");
  if (!fixture.host) {
    await step("new", await outcome(async () => (await TrayIcon.new({ id: "ravo" })).id));
    await step("done", null);
    return;
  }

  await dremin.event.listen("dremin://tray", async ({ payload }) => {
    await step("tray event", payload);
    if (payload.id === "second") {
      await step("done", null);
    }
  });
  await dremin.event.listen("dremin://menu", async ({ payload }) => {
    await step("menu event", payload);
    if (payload === "open") {
      await step("tooltip", await outcome(() => TrayIcon.getById("ravo").then((icon) =>
        icon.setTooltip("busy"))));
    } else if (payload === "wrap") {
      await step("removed", await outcome(() => TrayIcon.removeById("ravo")));
      await step("second", await outcome(async () => {
        const second = await TrayIcon.new({ id: "second", title: "Second", visible: false });
        await second.setVisible(true);
        return second.id;
      }));
    }
  });
  const icon = await dremin.image.Image.new([255, 0, 0, 255, 0, 255, 0, 128], 2, 1);
  const open = await dremin.menu.MenuItem.new({ id: "open", text: "Open_it" });
  const wrap = await dremin.menu.CheckMenuItem.new({ id: "wrap", text: "Wrap", checked: true });
  const line = await dremin.menu.PredefinedMenuItem.new({ item: "separator" });
  const menu = await dremin.menu.Menu.new({ items: [open, line, wrap] });
  await step("new", await outcome(async () => {
    const made = await TrayIcon.new({ id: "ravo", icon, menu, tooltip: "Ravo ✓", title: "Ravo" });
    return made.id;
  }));
})();
