// Opens a second window, then ends the app with the exit code 7 while both are open.
(async function () {
  const created = await outcome(invoke("plugin:window|create", { options: { label: "second", url: "second.html" } }));
  await invoke("page_report", { report: { created } });
  await invoke("plugin:app|exit", { code: 7 });
})();
