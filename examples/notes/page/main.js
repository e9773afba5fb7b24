// @ts-check
// The notes page (a module script): adds a note through the application's `add_note` command
// and shows the list that `list_notes` returns. Texts are written as text, never as markup. The
// page is plain JavaScript, bundled as it is; its types come from Dremin's declarations
// (dremin.d.ts), against which the tests type-check it.

/** @typedef {{ id: number, title: string, body: string }} Note */
/** @typedef {{ id: number, count: number }} Added */

const dremin = window.__DREMIN__;

/**
 * The element of the page with `id`, of the kind given.
 * @template {HTMLElement} T
 * @param {string} id
 * @param {new () => T} kind
 * @returns {T}
 */
function element(id, kind) {
  const found = document.getElementById(id);
  if (!(found instanceof kind)) {
    throw new Error(`the page has no ${kind.name} #${id}`);
  }
  return found;
}

async function showNotes() {
  /** @type {Note[]} */
  const notes = await dremin.core.invoke("list_notes", {});
  element("note-list", HTMLUListElement).replaceChildren(...notes.map((note) => {
    const item = document.createElement("li");
    item.dataset.id = String(note.id);
    item.textContent = `${note.title}: ${note.body}`;
    return item;
  }));
}

element("note-form", HTMLFormElement).addEventListener("submit", async (event) => {
  event.preventDefault();
  const status = element("note-status", HTMLParagraphElement);
  const note = {
    title: element("note-title", HTMLInputElement).value,
    body: element("note-body", HTMLTextAreaElement).value,
  };
  try {
    /** @type {Added} */
    const added = await dremin.core.invoke("add_note", { note });
    status.textContent = `Note ${added.id} added; ${added.count} in all.`;
    await showNotes();
  } catch (error) {
    status.textContent = String(error);
  }
});

// The page is ready once its name is shown, it listens and the list is there.
(async () => {
  // The name comes from the shell (a permission the capability grants).
  element("app-name", HTMLHeadingElement).textContent = await dremin.app.getName();
  // The native side announces each added note as the event "note-added".
  await dremin.event.listen(
    "note-added",
    /** @param {Dremin.EventMessage<Note>} message */
    ({ payload }) => {
      element("note-event", HTMLParagraphElement).textContent =
        `Heard note ${payload.id}: ${payload.title}`;
    },
  );
  await showNotes();
  document.body.dataset.ready = "yes";
})();
