// The process-wide switches that keep GL out of the UI process's start. Every web view here
// composites never; without the switches, GDK probes GLX when it opens the display and creating
// the web context loads the GL drivers and starts their threads, all on the main thread before
// any web process is launched. With them that work is skipped, or happens later, overlapped by
// the web process's own start.
#include <array>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

struct Switch {
  const char* name;
  const char* value;
};

constexpr std::array<Switch, 3> kSwitches{{
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},  // WebKit: no compositing mode at all
    {"GDK_GL", "disable"},                     // GDK: no GL, hence no GLX probe at start
    // WebKit: no buffer renderer for compositing mode, which never runs here, so loading a view
    // no longer sets up GPU buffer support for it (about 3 MiB of this process's memory).
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
}};

// Which of kSwitches this process set itself (rather than finding them in its environment).
std::array<bool, kSwitches.size()>
    set_by_us{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

void disable_unused_compositing() {
  if (kHardwareAcceleration != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) {
    return;
  }
  for (std::size_t i = 0; i < kSwitches.size(); ++i) {
    // A value the user gave (either way) is theirs and passes on to launched programs.
    const auto& entry = kSwitches.at(i);
    if (g_getenv(entry.name) == nullptr) {
      g_setenv(entry.name, entry.value, TRUE);
      set_by_us.at(i) = true;
    }
  }
}

void keep_own_switches_out(GAppLaunchContext* context) {
  for (std::size_t i = 0; i < kSwitches.size(); ++i) {
    if (set_by_us.at(i)) {
      g_app_launch_context_unsetenv(context, kSwitches.at(i).name);
    }
  }
}

}  // namespace dremin::gtk
