/*
 * Reads the configured policy, given as text or as a map, into one ordered list of directives,
 * edits that list and writes it back out as header text. Both forms meet in directives_of, which
 * lower-cases the names so that later lookups can compare exactly. Hashes are gathered by kind,
 * and a kind without hashes leaves its directive untouched. Nothing is kept between calls, and the
 * policy passed in is not changed.
 */
#include "core/content_security_policy.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/text.hpp"

namespace dremin {
namespace {

struct Directive {
  std::string name;  // lower case
  std::vector<std::string> sources;
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

// Alternative 1 of the variant is the map and alternative 0 the text. Sources keep their case in
// both, since hash values are case-sensitive.
std::vector<Directive> directives_of(const ContentSecurityPolicy& policy) {
  std::vector<Directive> directives;
  if (const auto* map = std::get_if<1>(&policy)) {
    for (const auto& [name, sources] : *map) {
      directives.push_back({text::ascii_lower(name), sources});
    }
    return directives;
  }
  std::string_view rest = std::get<0>(policy);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::vector<std::string> words = words_of(rest.substr(0, end));
    // Empty pieces, as from ";;" or a final "; ", hold no words and are dropped.
    if (!words.empty()) {
      std::string name = text::ascii_lower(words.front());
      words.erase(words.begin());
      directives.push_back({std::move(name), std::move(words)});
    }
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return directives;
}

Directive* find_directive(std::vector<Directive>& directives, std::string_view name) {
  // Only the first of two directives with the same name counts.
  const auto found = std::ranges::find(directives, name, &Directive::name);
  return found == directives.end() ? nullptr : &*found;
}

bool allows_unsafe_inline(const Directive& directive) {
  return std::ranges::any_of(directive.sources, [](const std::string& source) {
    return text::ascii_lower(source) == "'unsafe-inline'";
  });
}

void add_hashes(std::vector<Directive>& directives, const std::string& name,
                const std::vector<std::string>& hashes) {
  Directive* directive = find_directive(directives, name);
  if (directive == nullptr) {
    // With "default-src 'self'" and one script hash H, the list gains "script-src 'self' H". The
    // default-src entry itself is not extended, so style-src can still start from its configured
    // sources.
    const Directive* fallback = find_directive(directives, "default-src");
    if (fallback == nullptr) return;
    directives.push_back({name, fallback->sources});
    // The push may move the vector's storage, so this pointer is taken afterwards, and `fallback`
    // must not be used from here on.
    directive = &directives.back();
  }
  if (allows_unsafe_inline(*directive)) return;
  for (const std::string& hash : hashes) {
    if (std::ranges::find(directive->sources, hash) == directive->sources.end()) {
      directive->sources.push_back(hash);
    }
  }
}

bool may_modify(const std::variant<bool, std::vector<std::string>>& disabled,
                std::string_view directive) {
  // True forbids every change, so the answer is its negation.
  if (const bool* all = std::get_if<bool>(&disabled)) return !*all;
  const auto& listed = std::get<std::vector<std::string>>(disabled);
  return std::ranges::none_of(
      listed, [&](const std::string& name) { return text::ascii_lower(name) == directive; });
}

}  // namespace

std::string content_security_policy_header(
    const ContentSecurityPolicy& policy, std::span<const PolicyHash> hashes,
    const std::variant<bool, std::vector<std::string>>& modification_disabled) {
  std::vector<Directive> directives = directives_of(policy);
  const std::array<std::pair<PolicyHash::Kind, std::string>, 2> kinds{
      {{PolicyHash::Kind::Script, "script-src"}, {PolicyHash::Kind::Style, "style-src"}}};
  for (const auto& [kind, name] : kinds) {
    std::vector<std::string> sources;
    for (const PolicyHash& hash : hashes) {
      if (hash.kind == kind) sources.emplace_back(hash.source);
    }
    if (!sources.empty() && may_modify(modification_disabled, name)) {
      add_hashes(directives, name, sources);
    }
  }
  std::string header;
  // A directive without sources is written as its bare name. An empty policy gives an empty
  // string, because hashes need either the directive or default-src to attach to.
  for (const Directive& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const std::string& source : directive.sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

}  // namespace dremin
