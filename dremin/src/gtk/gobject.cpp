/*
 * Hands `what`, or a fixed text when it is null, to `fatal`.
 */
#include "gobject.hpp"

#include "dremin/runtime.hpp"

namespace dremin::gtk {

void fail_in_callback(const char* what) noexcept {
  fatal(what != nullptr ? what : "unknown exception in a GTK callback");
}

}  // namespace dremin::gtk
