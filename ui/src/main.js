// The greeting page: sends the typed name to the native command `greet` and shows the reply.
let greetInputEl;
let greetMsgEl;

async function greet() {
  if (!greetMsgEl || !greetInputEl) {
    return;
  }
  // The bridge is looked up at call time, so a page opened outside the shell fails here,
  // like a refused call, instead of failing to load.
  greetMsgEl.textContent = await window.__DREMIN_INTERNALS__.invoke("greet", {
    name: greetInputEl.value,
  });
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form")?.addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});
