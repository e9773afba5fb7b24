// The notes page (a module script): adds a note through the application's `add_note` command
// and shows the list that `list_notes` returns. Texts are written as text, never as markup.
const { invoke } = window.__DREMIN__.core;

async function showNotes() {
  const notes = await invoke("list_notes", {});
  const list = document.getElementById("note-list");
  list.replaceChildren(...notes.map((note) => {
    const item = document.createElement("li");
    item.dataset.id = String(note.id);
    item.textContent = `${note.title}: ${note.body}`;
    return item;
  }));
}

document.getElementById("note-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const status = document.getElementById("note-status");
  const note = {
    title: document.getElementById("note-title").value,
    body: document.getElementById("note-body").value,
  };
  try {
    const added = await invoke("add_note", { note });
    status.textContent = `Note ${added.id} added; ${added.count} in all.`;
    await showNotes();
  } catch (error) {
    status.textContent = String(error);
  }
});

// The name comes from the shell (a permission the capability grants).
document.getElementById("app-name").textContent = await invoke("plugin:app|name", {});
// The native side announces each added note as the event "note-added".
await window.__DREMIN__.event.listen("note-added", ({ payload }) => {
  document.getElementById("note-event").textContent = `Heard note ${payload.id}: ${payload.title}`;
});
await showNotes();
document.body.dataset.ready = "yes";
