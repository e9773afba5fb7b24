#include "core/stopped_page.hpp"

#include <nlohmann/json.hpp>

namespace dremin {
namespace {

std::string html_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string stopped_page_html(std::string_view app_name, std::string_view page_address) {
  const std::string name = html_text(app_name);
  // The address as a JavaScript string (JSON text), written as an attribute's text.
  const std::string reload =
      page_address.empty()
          ? std::string{"location.reload()"}
          : html_text("location.replace(" + nlohmann::json(std::string{page_address}).dump() + ")");
  // The button has the focus, so Enter (or Space) loads the page again without a pointer.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + name +
         "</title><style>body{font:16px sans-serif;margin:3em;color:#222;background:#fff}"
         "button{font:inherit;padding:.4em 1.2em}</style></head><body><h1>" +
         name +
         "</h1><p>The page stopped working.</p>"
         "<button id=\"reload\" autofocus onclick=\"" +
         reload +
         "\">Reload</button>"
         "</body></html>";
}

std::string stopped_page_html(const AppConfig& config, std::string_view page_address) {
  return stopped_page_html(config.productName.value_or(config.identifier), page_address);
}

}  // namespace dremin
