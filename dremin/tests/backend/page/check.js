// Reports what this page sees of the application's security settings, through the bridge.
(function () {
  "use strict";
  let assigned = true;
  try {
    Object.prototype.polluted = 1;
  } catch (error) {
    assigned = false;
  }
  const report = {
    prototypeFrozen: Object.isFrozen(Object.prototype),
    pollutionSeen: ({}).polluted !== undefined,
    assignmentThrew: !assigned,
    inlineScriptRan: window.inlineScriptRan === true,
    insideScreen: window.innerWidth <= screen.width - 40 && window.innerHeight <= screen.height - 20,
  };
  window.__DREMIN_INTERNALS__.invoke("report", { report });
})();
