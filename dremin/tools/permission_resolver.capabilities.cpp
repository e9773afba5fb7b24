// Reading the capabilities: which origins, windows and web views a capability covers, on which
// platforms, and the permissions (with scopes of their own) that it grants.
#include "permission_resolver.capabilities.hpp"

#include "permission_resolver.hpp"
#include "permission_resolver.reading.hpp"

namespace dremin::permissions {

using nlohmann::json;

namespace {

// `local` and `remote`: the origins the capability covers.
Status read_origins(const json& document, Capability& capability) {
  // Without `local` the member keeps its initial true, so a capability covers the local origin
  // unless the document sets it to false.
  if (document.contains("local")) {
    if (!document["local"].is_boolean()) {
      return Error{"`local` must be true or false"};
    }
    capability.local = document["local"].get<bool>();
  }
  // Remote urls add to the local origin and do not replace it: a document that gives `remote` but
  // no `local` covers both.
  if (document.contains("remote")) {
    const json& remote = document["remote"];
    if (!remote.is_object()) {
      return Error{"`remote` must be an object with `urls`"};
    }
    if (auto known = check_keys(remote, {"urls"}, "`remote`"); !known) {
      return known.error();
    }
    auto urls = string_list(remote, "urls", "`remote`");
    if (!urls) return urls.error();
    capability.remote_urls = std::move(*urls);
  }
  return {};
}

// `windows`, `webviews` and `platforms`: where the capability applies.
Status read_targets(const json& document, Capability& capability) {
  auto windows = string_list(document, "windows", "the capability");
  auto webviews = string_list(document, "webviews", "the capability");
  if (!windows) return windows.error();
  if (!webviews) return webviews.error();
  capability.windows = std::move(*windows);
  capability.webviews = std::move(*webviews);
  // One non-empty list is enough: windows ["main"] with no web views passes, and only two empty
  // lists are refused.
  if (capability.windows.empty() && capability.webviews.empty()) {
    return Error{"it names no window and no web view"};
  }
  // This relies on read_origins having filled the same capability first. On a fresh one `local` is
  // still true, so the test would pass whatever the document says.
  if (!capability.local && capability.remote_urls.empty()) {
    return Error{"it applies to no origin (`local` is false and there are no remote urls)"};
  }
  // An absent `platforms` leaves the optional unset, which stays distinct from a list that is
  // present but empty.
  if (document.contains("platforms")) {
    auto platforms = string_list(document, "platforms", "the capability");
    if (!platforms) return platforms.error();
    capability.platforms = std::move(*platforms);
  }
  return {};
}

// One entry of `permissions`: an identifier, or an object with one and scopes of its own.
Result<Capability::Entry> read_permission_entry(const json& entry) {
  // The short form leaves `allow` and `deny` unset, the same result as an object that holds
  // nothing but `identifier`.
  if (entry.is_string()) {
    return Capability::Entry{entry.get<std::string>(), {}, {}};
  }
  // The order of the tests matters: operator[] on a const json object must not be given a missing
  // key, so contains() comes before each lookup.
  if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()) {
    return Error{"each permission must be an identifier or an object with `identifier`"};
  }
  // The identifier is taken before the keys are checked so that the errors below can name the
  // permission. Whether such a permission exists is not checked here.
  Capability::Entry scoped{entry["identifier"].get<std::string>(), {}, {}};
  if (auto known = check_keys(entry, {"identifier", "allow", "deny"},
                              "permission " + ticked(scoped.identifier));
      !known) {
    return known.error();
  }
  // A key that is present with [] gives an engaged, empty list, while an absent key leaves the
  // optional unset. The values stay raw JSON of any type.
  for (const std::string_view key : {"allow", "deny"}) {
    if (!entry.contains(key)) {
      continue;
    }
    if (!entry[key].is_array()) {
      return Error{ticked(key) + " of permission " + ticked(scoped.identifier) + " must be a list"};
    }
    (key == "allow" ? scoped.allow : scoped.deny) = entry[key].get<std::vector<json>>();
  }
  return scoped;
}

}  // namespace

// Checks one document from the outside in and stops at the first error. `identifier` and
// `description` are checked but not stored in the result, so a caller that needs them must keep
// the document.
Result<Capability> parse_capability(const json& document, std::string_view source) {
  // The helpers above return bare reasons. Each error return below passes through here to get the
  // prefix that the header promises.
  const auto malformed = [&](const std::string& why) {
    return fail(source, "malformed capability: " + why);
  };
  if (!document.is_object()) {
    return malformed("a capability must be a JSON object");
  }
  // `$schema` is accepted here, but nothing below reads it.
  if (auto known = check_keys(document,
                              {"$schema", "identifier", "description", "local", "remote", "windows",
                               "webviews", "permissions", "platforms"},
                              "the capability");
      !known) {
    return malformed(known.error().message);
  }
  if (!document.contains("identifier") || !document["identifier"].is_string() ||
      document["identifier"].get<std::string>().empty()) {
    return malformed("`identifier` must be a non-empty string");
  }
  if (document.contains("description") && !document["description"].is_string()) {
    return malformed("`description` must be a string");
  }
  Capability capability;
  // Origins must be read before targets, because read_targets also judges whether any origin is
  // covered.
  if (auto origins = read_origins(document, capability); !origins) {
    return malformed(origins.error().message);
  }
  if (auto targets = read_targets(document, capability); !targets) {
    return malformed(targets.error().message);
  }
  if (!document.contains("permissions") || !document["permissions"].is_array() ||
      document["permissions"].empty()) {
    return malformed("`permissions` must be a non-empty list");
  }
  // Entries keep the order of the document, and an identifier that is listed twice gives two
  // entries, each with its own scopes.
  for (const json& entry : document["permissions"]) {
    auto read = read_permission_entry(entry);
    if (!read) return malformed(read.error().message);
    capability.permissions.push_back(std::move(*read));
  }
  return capability;
}

// Only reads the files as JSON: the capability checks are left to parse_capability. Each document
// is paired with its path, and the first file that fails ends the whole load.
Result<std::vector<CapabilitySource>> load_capabilities(
    const std::vector<std::filesystem::path>& files) {
  std::vector<CapabilitySource> sources;
  for (const std::filesystem::path& file : files) {
    auto document = read_json_file(file, "malformed capability: not valid JSON");
    if (!document) return document.error();
    sources.push_back({file.string(), std::move(*document)});
  }
  return sources;
}

}  // namespace dremin::permissions
