// Where a window's main frame may go, the same on every backend. It shows the application:
// documents of the local origin, of the origin the window was opened at, and of the origins
// the application allows (security.navigationOrigins). An http or https address of any other
// origin that the user reached goes to the system's handler through the opener facility, with
// the same permission and scope check as a link the page hands to it; every other document
// (file:, data:, a redirect, a page's own script) is refused with one line on stderr. Each
// backend tells the policy what its engine reports and keeps the window on its page when a
// navigation is not allowed.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/application.hpp"

namespace dremin {

class NavigationPolicy {
 public:
  NavigationPolicy(Application& app, std::string label, const std::string& start_address);

  // Whether the main frame may show the document at `address`.
  [[nodiscard]] bool allows(const std::string& address) const;

  // A navigation to `address` that is not allowed: an http or https address that the user
  // reached goes to the opener, anything else is reported on stderr.
  void refuse(const std::string& address, bool user_reached) const;

 private:
  Application& app_;
  std::string label_;
  std::set<std::string> origins_;  // besides the local origin
};

// Whether `address` is an http or https address.
[[nodiscard]] bool is_web_address(std::string_view address);

}  // namespace dremin
