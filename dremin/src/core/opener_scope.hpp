// The opener's URL scope: which addresses `open_url` may hand to the system's default handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dremin/acl.hpp"
#include "dremin/bridge.hpp"
#include "dremin/result.hpp"

namespace dremin::opener {

// Decides whether `url` may be opened, with `program` when the call named one. The scope is
// the namespace's global scope plus the call's own command scope, if its grant had one.
//
// A scope entry is an object {"url": <glob>, "app": <condition>}. The glob is matched against
// the whole address ("*" stands for any run, "/" included). The program condition: "app"
// absent, false or null matches only a call that names no program; true matches any call;
// a string matches a call that names exactly that program. Deny entries are tried first.
//
// The scheme is compared without regard to case (schemes are case-insensitive), so
// "HTTPS://host" is judged, and opened, as "https://host"; everything after the scheme is
// compared byte for byte. An address that is not UTF-8, holds control characters, line or
// paragraph separators, spaces other than U+0020 or invisible format characters, starts with
// "-" (which the handler would take as an option), or is a mailto: address with an "attach..."
// field (a local file for the mail program to send), is never opened.
//
// On success: the address to open. On refusal: "Not allowed to open url <url>", then
// " with <program>" when a program was named, quoting the address as sent.
Result<std::string> check_url_scope(const Scope& global,
                                    const std::optional<PermissionGrant>& command,
                                    std::string_view url,
                                    const std::optional<std::string>& program);

// Decides whether open_path may open `path` (with `program`). Scope entries of the form
// {"path": <glob>, "app": <condition>} apply, with the rules above; the URL entries do not.
// On refusal: "Not allowed to open path <path>", then " with <program>" when one was named.
Result<std::string> check_path_scope(const Scope& global,
                                     const std::optional<PermissionGrant>& command,
                                     std::string_view path,
                                     const std::optional<std::string>& program);

// The refusal text of open_url.
std::string url_refusal(std::string_view url, const std::optional<std::string>& program);

}  // namespace dremin::opener
