// Owning wrappers and typed signal connection for GObject-based APIs.
#pragma once

#include <glib-object.h>

#include <exception>
#include <memory>
#include <utility>

#include "dremin/runtime.hpp"

namespace dremin::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Holds one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an existing reference (transfer full).
template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>{object};
}

// Adds a reference (transfer none).
template <typename T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>{static_cast<T*>(g_object_ref(object))};
}

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Runs a C callback body behind an exception barrier: C++ exceptions must never cross into
// GLib's C frames, so one that escapes is a fatal failure with its message.
template <typename Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& error) {
    fatal(error.what());
  } catch (...) {
    fatal("unknown exception in a GTK callback");
  }
}

// Connects `handler`, a plain function whose first parameter is the emitting instance.
template <typename Instance, typename Return, typename... Args>
gulong connect(Instance* instance, const char* signal, Return (*handler)(Instance*, Args...),
               gpointer data, GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                               nullptr, flags);
}

}  // namespace dremin::gtk
