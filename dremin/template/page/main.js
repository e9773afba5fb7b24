// The page: sends the app's command `greet` {name} and shows its reply {message}, or the
// error it answers with. Texts are written as text, never as markup.
const { invoke } = window.__DREMIN__.core;

const reply = document.getElementById("greet-reply");
document.getElementById("greet-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const name = document.getElementById("greet-name").value;
  try {
    const { message } = await invoke("greet", { name });
    reply.textContent = message;
    reply.dataset.outcome = "ok";
  } catch (error) {
    reply.textContent = String(error);
    reply.dataset.outcome = "error";
  }
});

// The app's name comes from the shell: capabilities/main.json grants core:app:allow-name.
document.getElementById("app-name").textContent = await invoke("plugin:app|name", {});
document.body.dataset.ready = "yes";
