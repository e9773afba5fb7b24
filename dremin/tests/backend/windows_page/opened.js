// A window opened at run time: learns its label from a call, reads its title, is refused what
// its capability does not grant, and the window "second" closes itself once it heard "hello".
(async function () {
  try {
    const label = await invoke("whoami");
    await onHello(() => {
      if (label === "second") invoke("plugin:window|close");
    });
    const report = {
      label,
      title: await outcome(invoke("plugin:window|title")),
      create: await outcome(invoke("plugin:window|create", { options: { label: "fourth" } })),
    };
    await invoke("page_report", { report });
  } catch (error) {
    await invoke("page_report", { report: { failed: String(error) } });
  }
})();
