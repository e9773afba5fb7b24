// The first window opens a second one at run time, and is refused a duplicate, a malformed
// label, a malformed description and a field this platform does not act on.
(async function () {
  const create = (options) => outcome(invoke("plugin:window|create", { options }));
  try {
    await onHello(() => {});
    const report = {
      supports: await outcome(invoke("plugin:app|supports_multiple_windows")),
      created: await create({ label: "second", title: "Second", url: "second.html", width: 320, height: 240 }),
      duplicate: await create({ label: "second", url: "second.html" }),
      malformedLabel: await create({ label: "two words", url: "second.html" }),
      noLabel: await create({ url: "second.html" }),
      unknownKey: await create({ label: "third", colour: "red" }),
      unsupported: await create({ label: "third", shadow: false }),
      all: await outcome(invoke("plugin:window|get_all_windows")),
    };
    await invoke("page_report", { report });
  } catch (error) {
    await invoke("page_report", { report: { failed: String(error) } });
  }
})();
