// The opener's page-wide link handler. A plain click (main button, neither Meta nor Alt, not
// already handled by the page) on a link whose address is http, https, mailto or tel goes to
// the system's default handler instead of the page when the link asks for a new browsing
// context (its target, or that of the document's <base>, is "_blank", or Ctrl or Shift is
// held) or leads away from the document's origin: the window only shows the application.
(function () {
  "use strict";
  const internals = window.__DREMIN_INTERNALS__;
  if (!internals) {
    return;
  }
  const invoke = internals.invoke;
  const schemes = ["http:", "https:", "mailto:", "tel:"];

  function linkOf(event) {
    const path = typeof event.composedPath === "function" ? event.composedPath() : [event.target];
    for (const node of path) {
      if (node instanceof Element && node.localName === "a") {
        return node;
      }
    }
    return null;
  }

  function addressOf(link) {
    const href = typeof link.href === "string" ? link.href : link.href && link.href.baseVal;
    if (!href || !link.hasAttribute("href")) {
      return null;
    }
    try {
      return new URL(href, document.baseURI);
    } catch (error) {
      return null;
    }
  }

  function targetOf(link) {
    const own = link.getAttribute("target");
    if (own !== null && own !== "") {
      return own;
    }
    const base = document.querySelector("base[target]");
    return base ? base.getAttribute("target") : "";
  }

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    const link = linkOf(event);
    if (!link) {
      return;
    }
    const address = addressOf(link);
    if (!address || !schemes.includes(address.protocol)) {
      return;
    }
    const leaves = address.origin !== self.origin;
    if (!leaves && targetOf(link) !== "_blank" && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: address.href }).catch((error) => {
      console.error("could not open " + address.href + ":", error);
    });
  });
})();
