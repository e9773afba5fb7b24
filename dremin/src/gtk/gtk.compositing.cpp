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

}  // namespace

void disable_unused_compositing() {
  if (kHardwareAcceleration != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) {
    return;
  }
  for (const auto& entry : kSwitches) {
    set_own_variable(entry.name, entry.value);
  }
}

}  // namespace dremin::gtk
