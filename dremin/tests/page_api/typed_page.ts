// A page script written against the declarations of window.__DREMIN__: the tests type-check
// it (strict) with dremin.d.ts, so a declaration that stops fitting the way pages use the API
// fails them. Each misuse below must stay an error.
const dremin = window.__DREMIN__;

async function describeWindow(): Promise<string> {
  const current = dremin.window.getCurrentWindow();
  const label: string | undefined = current.label;
  const [title, size, monitors] = await Promise.all([
    current.title(),
    current.innerSize(),
    dremin.window.availableMonitors(),
  ]);
  await current.setSize({ width: size.width / 2, height: size.height / 2 });
  const names = monitors.map((monitor) => monitor.name ?? "unnamed");
  return `${label ?? "this window"}: ${title}, ${size.width}x${size.height} on ${names.join(", ")}`;
}

interface Greeting {
  text: string;
}

async function greetAndListen(): Promise<void> {
  // The app's own command, through the one call path, with the reply's type.
  const greeting = await dremin.core.invoke<Greeting>("greet", { name: "typed" });
  const shown: string = greeting.text;
  const stop = await dremin.event.listen<{ id: number }>("note-added", ({ payload, event }) => {
    const id: number = payload.id;
    console.log(event, id, shown);
  });
  await dremin.event.emitTo("main", "typed-page", { ready: true });
  await stop();
  // The bridge's own invoke is the same function.
  const same: boolean = window.__DREMIN_INTERNALS__.invoke === dremin.core.invoke;
  console.log(same, window.__DREMIN_INTERNALS__.labels.window);
}

async function paths(): Promise<string[]> {
  const folder = await dremin.path.resolveDirectory("appData", "notes.json");
  const joined = await dremin.path.join(await dremin.path.appLogDir(), "today.log");
  // @ts-expect-error: not a folder the shell knows
  await dremin.path.resolveDirectory("nowhere");
  return [folder, joined, dremin.path.sep, ...dremin.path.folders];
}

async function resources(): Promise<void> {
  const image = await dremin.image.Image.new(new Uint8Array(16), 2, 2);
  const pixels: Uint8Array = await image.rgba();
  console.log(pixels.length, (await image.size()).width);
  await image.close();
  await dremin.opener.openUrl("https://example.com");
  await dremin.opener.revealItemInDir(["/tmp/a", "/tmp/b"]);
  // @ts-expect-error: a window's title is text
  await dremin.window.getCurrentWindow().setTitle(42);
  // @ts-expect-error: the global object is not replaced by pages
  window.__DREMIN__ = dremin;
  // @ts-expect-error: no such member
  dremin.window.getCurrentWindow().setMood("calm");
}

void describeWindow();
void greetAndListen();
void paths();
void resources();
