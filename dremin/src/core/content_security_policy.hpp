// The Content-Security-Policy header of the local origin, built from the application's
// configured policy.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dremin/assets.hpp"
#include "dremin/config.hpp"

namespace dremin {

// `policy` as header text, with `hashes` (the bundle's hash sources of the page answered)
// added to script-src and style-src, unless `modification_disabled` is true or lists the
// directive. A directive the policy lacks is made from default-src when there is one (with
// none, nothing restricts such content and nothing is added); a directive that allows
// 'unsafe-inline' is left alone, since a hash source would switch that off.
[[nodiscard]] std::string content_security_policy_header(
    const ContentSecurityPolicy& policy, std::span<const PolicyHash> hashes,
    const std::variant<bool, std::vector<std::string>>& modification_disabled);

}  // namespace dremin
