// WebKit's switch that turns compositing mode off for the whole process. Every web view here
// composites never; without the switch, creating the web context still loads the GL drivers
// and starts their threads on the main thread before any web process is launched. With it the
// probe happens later, overlapped by the web process's own start.
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

constexpr const char* kSwitch = "WEBKIT_DISABLE_COMPOSITING_MODE";

// Whether this process set the switch itself (rather than finding it in its environment).
bool set_by_us = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

void disable_unused_compositing() {
  // A value the user gave (either way) is theirs and passes on to launched programs.
  if (kHardwareAcceleration != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER ||
      g_getenv(kSwitch) != nullptr) {
    return;
  }
  g_setenv(kSwitch, "1", TRUE);
  set_by_us = true;
}

void keep_own_switches_out(GAppLaunchContext* context) {
  if (set_by_us) {
    g_app_launch_context_unsetenv(context, kSwitch);
  }
}

}  // namespace dremin::gtk
