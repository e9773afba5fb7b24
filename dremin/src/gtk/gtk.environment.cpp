// Variables this process puts into its own environment at start, for the libraries it loads
// and the web processes it starts, and keeps out of the environment of the programs it
// launches for the user: those programs get the environment the app was given.
#include <optional>
#include <string>
#include <vector>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// A variable this process set for itself, and the value it was given, if it replaced one.
struct OwnVariable {
  const char* name;
  std::optional<std::string> given;
};

std::vector<OwnVariable>& own_variables() {
  static std::vector<OwnVariable> variables;
  return variables;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A value the user gave (either way) is theirs and passes on to launched programs.
  if (g_getenv(name) != nullptr) {
    return;
  }
  g_setenv(name, value, TRUE);
  own_variables().push_back({name, std::nullopt});
}

void override_own_variable(const char* name, const char* value) {
  const char* given = g_getenv(name);
  own_variables().push_back(
      {name, given != nullptr ? std::optional<std::string>{given} : std::nullopt});
  g_setenv(name, value, TRUE);
}

void keep_own_variables_out(GAppLaunchContext* context) {
  for (const auto& [name, given] : own_variables()) {
    if (given) {
      g_app_launch_context_setenv(context, name, given->c_str());
    } else {
      g_app_launch_context_unsetenv(context, name);
    }
  }
}

}  // namespace dremin::gtk
