// Variables this process puts into its own environment at start, for the libraries it loads
// and the web processes it starts, and keeps out of the environment of the programs it
// launches for the user: those programs get the environment the app was given.
#include <vector>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// The names set_own_variable() put into the environment.
std::vector<const char*>& own_variables() {
  static std::vector<const char*> names;
  return names;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A value the user gave (either way) is theirs and passes on to launched programs.
  if (g_getenv(name) != nullptr) {
    return;
  }
  g_setenv(name, value, TRUE);
  own_variables().push_back(name);
}

void keep_own_variables_out(GAppLaunchContext* context) {
  for (const char* name : own_variables()) {
    g_app_launch_context_unsetenv(context, name);
  }
}

}  // namespace dremin::gtk
