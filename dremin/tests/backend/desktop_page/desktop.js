// Uses the clipboard, a notification and the dialogs one after another, reporting each step
// (its value, or its error's text) to the app, which prints it for the driver.
(async function () {
  "use strict";
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const dremin = window.__DREMIN__;
  const step = (name, value) => invoke("step", { name, value });
  const outcome = async (call) => {
    try {
      return { ok: await call() };
    } catch (error) {
      return { error: String(error) };
    }
  };
  const text = "Chào clipboard ✓ \"quoted\"";
  const fixture = await invoke("fixture");

  await step("clipboard write", await outcome(() => dremin.clipboard.writeText(text)));
  await step("clipboard read", await outcome(() => dremin.clipboard.readText()));
  const pixels = [255, 0, 0, 255, 0, 255, 0, 128];
  await step("image write", await outcome(() => dremin.clipboard.writeImage(pixels, 2, 1)));
  const image = await outcome(async () => {
    const rid = await dremin.clipboard.readImage();
    const back = new dremin.image.Image(rid);
    return { size: await back.size(), rgba: Array.from(await back.rgba()) };
  });
  await step("image read", image);
  // Written last, so that the driver can read it from outside.
  await step("clipboard rewrite", await outcome(() => dremin.clipboard.writeText(text)));

  await step("notification granted", await outcome(() => dremin.notification.isPermissionGranted()));
  await step("notification", await outcome(() =>
    dremin.notification.sendNotification({ title: "Dremin says", body: "hello ✓" })));

  await step("confirm", await outcome(() =>
    dremin.dialog.confirm("Keep going?", { title: "Dremin confirm", kind: "warning" })));
  await step("open", await outcome(() => dremin.dialog.open({ title: "Dremin open" })));
  await step("save", await outcome(() => dremin.dialog.save({
    title: "Dremin save",
    defaultPath: fixture.saveFolder + "/notes ✓.txt",
  })));
  await step("done", null);
})();
