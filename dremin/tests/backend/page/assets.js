// Asks the local origin for a large file and many small ones at the same time, and reports
// whether every answer came whole and right, and that the bridge answered meanwhile.
(function () {
  "use strict";
  const LARGE = 48 << 20;
  const invoke = window.__DREMIN_INTERNALS__.invoke;

  async function large() {
    const bytes = new Uint8Array(await (await fetch("/large.bin")).arrayBuffer());
    if (bytes.length !== LARGE) {
      return false;
    }
    for (let i = 0; i < bytes.length; i += 4099) {
      if (bytes[i] !== i % 251) {
        return false;
      }
    }
    return bytes[LARGE - 1] === (LARGE - 1) % 251;
  }

  async function small(path, expected) {
    const response = await fetch(path);
    return response.status === 200 && (await response.text()).includes(expected);
  }

  const requests = [];
  for (let i = 0; i < 3; ++i) {
    requests.push(large());
  }
  for (let i = 0; i < 40; ++i) {
    requests.push(small("/check.js?" + i, "prototypeFrozen"));
    requests.push(small("/index.html#" + i, "<title>settings</title>"));
  }
  // The bridge is answered on the main thread while the files are decoded elsewhere; "ping" is
  // no command of this app, so its answer is the not-found error.
  const bridge = invoke("ping").then(
    () => "answered",
    (error) => String(error),
  );
  Promise.all(requests).then(async (answers) => {
    const report = {
      bridgeAnswered: await bridge,
      everyAnswerRight: answers.every((right) => right === true),
      requests: answers.length,
    };
    invoke("report", { report });
  });
})();
