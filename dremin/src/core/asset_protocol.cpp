// Answers requests to the local origin from an AssetProvider. Pure: the backend turns each
// request into its address text and copies the answer into the platform's response.
#include <array>
#include <string>

#include "core/content_security_policy.hpp"
#include "core/content_sniffer.hpp"
#include "core/text.hpp"
#include "dremin/assets.hpp"
#include "dremin/config.hpp"

namespace dremin {
namespace {

// The request's path as the rest of the answer sees it: origin removed, one trailing "/"
// removed, percent-decoded, repaired UTF-8, "index.html" when empty, one leading "/" dropped.
std::string normalised_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  // Anything not under our origin asks for nothing in particular, like the bare origin.
  std::string_view path = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = text::repair_utf8(text::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// "/" and "\" both separate segments; empty and "." segments are dropped; ".." stays a segment
// of its own, so a request never climbs above the bundle's root.
std::string lookup_key(std::string_view path) {
  std::string key;
  while (true) {
    const std::size_t end = path.find_first_of("/\\");
    const std::string_view segment = path.substr(0, end);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return key.empty() ? "/" : key;
}

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Types decided from the extension alone; any other extension is sniffed first.
constexpr std::array kDecidedTypes{
    ExtensionType{"css", "text/css"},          ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},         ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},          ExtensionType{"html", "text/html"},
    ExtensionType{"js", "text/javascript"},    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"}, ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"svg", "image/svg+xml"},     ExtensionType{"txt", "text/plain"},
};

// The fallback type of an extension that is sniffed.
constexpr std::array kSniffedTypes{
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"bin", "application/octet-stream"},
};

// The type is that of the path requested, not of the file that answered it.
std::string content_type(std::string_view path, std::span<const std::uint8_t> body) {
  const std::size_t dot = path.rfind('.');
  const std::string extension =
      text::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (const ExtensionType& decided : kDecidedTypes) {
    if (extension == decided.extension) return std::string(decided.type);
  }
  if (const auto sniffed = sniff_content_type(body); sniffed && *sniffed != "text/plain") {
    return std::string(*sniffed);
  }
  for (const ExtensionType& fallback : kSniffedTypes) {
    if (extension == fallback.extension) return std::string(fallback.type);
  }
  return "text/html";
}

// The policy and the configured headers, after the shell's own. `page` is the key of the HTML
// page answered, if one was.
void add_security_headers(AssetResponse& response, const AssetProvider& assets,
                          const SecurityConfig& security, std::optional<std::string_view> page) {
  if (security.contentSecurityPolicy) {
    const std::vector<PolicyHash> hashes =
        page ? assets.hash_sources(*page) : std::vector<PolicyHash>{};
    response.headers.emplace_back(
        "Content-Security-Policy",
        content_security_policy_header(*security.contentSecurityPolicy, hashes,
                                       security.cspModificationDisabled));
  }
  if (security.headers) {
    for (const auto& [name, value] : *security.headers) {
      response.headers.emplace_back(name, value);
    }
  }
}

}  // namespace

std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::ascii_lower(key) == text::ascii_lower(name)) return value;
  }
  return std::nullopt;
}

AssetResponse answer_asset_request(const AssetProvider& assets, std::string_view url,
                                   std::string_view origin) {
  return answer_asset_request(assets, url, origin, SecurityConfig{});
}

AssetResponse answer_asset_request(const AssetProvider& assets, std::string_view url,
                                   std::string_view origin, const SecurityConfig& security) {
  const std::string path = normalised_path(url, origin);
  const std::array candidates{lookup_key(path), lookup_key(path + ".html"),
                              lookup_key(path + "/index.html"), std::string("/index.html")};
  for (const std::string& key : candidates) {
    std::optional<std::vector<std::uint8_t>> bytes = assets.get(key);
    if (!bytes) continue;  // missing, or a stream that does not decode: try the next key
    AssetResponse response;
    if (key.ends_with(".html")) {
      const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (!text::is_valid_utf8(raw)) {
        const std::string repaired = text::repair_utf8(raw);
        bytes->assign(repaired.begin(), repaired.end());
      }
    }
    response.body = std::move(*bytes);
    response.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                        {"Content-Type", content_type(path, response.body)}};
    add_security_headers(
        response, assets, security,
        key.ends_with(".html") ? std::optional<std::string_view>{key} : std::nullopt);
    return response;
  }
  const std::string message = "asset not found: " + path;
  AssetResponse missing{.status = 500,
                        .headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                                    {"Content-Type", "text/plain"}},
                        .body = {message.begin(), message.end()}};
  add_security_headers(missing, assets, security, std::nullopt);
  return missing;
}

}  // namespace dremin
