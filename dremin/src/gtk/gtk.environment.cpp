// Variables this process puts into its own environment at start, for the libraries it loads
// and the web processes it starts, and keeps out of the environment of the programs it
// launches for the user: those programs get the environment the app was given.
#include <array>
#include <cstddef>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// The names set_own_variable() put into the environment; a handful at most.
constexpr std::size_t kMostOwnVariables = 8;
struct OwnVariables {
  std::array<const char*, kMostOwnVariables> names{};
  std::size_t count = 0;
};
OwnVariables own;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A value the user gave (either way) is theirs and passes on to launched programs.
  if (g_getenv(name) != nullptr || own.count == own.names.size()) {
    return;
  }
  g_setenv(name, value, TRUE);
  own.names.at(own.count++) = name;
}

void keep_own_variables_out(GAppLaunchContext* context) {
  for (std::size_t i = 0; i < own.count; ++i) {
    g_app_launch_context_unsetenv(context, own.names.at(i));
  }
}

}  // namespace dremin::gtk
