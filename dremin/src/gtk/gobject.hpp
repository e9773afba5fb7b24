// Owning wrappers and typed signal connection for GLib-based APIs: one owner type for every
// reference-counted handle the backend holds (GObjects, GVariant, GBytes, GError, WebKit's
// boxed types), and signal connections whose data lives exactly as long as the connection.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <memory>
#include <utility>

#include "dremin/runtime.hpp"

namespace dremin::gtk {

// How one reference of a handle type is taken and dropped; GObjects by default.
template <typename T>
struct RefTraits {
  static T* ref(T* handle) { return static_cast<T*>(g_object_ref(handle)); }
  static void unref(T* handle) { g_object_unref(handle); }
};
template <>
struct RefTraits<GVariant> {
  static GVariant* ref(GVariant* handle) { return g_variant_ref(handle); }
  static void unref(GVariant* handle) { g_variant_unref(handle); }
};
template <>
struct RefTraits<GBytes> {
  static GBytes* ref(GBytes* handle) { return g_bytes_ref(handle); }
  static void unref(GBytes* handle) { g_bytes_unref(handle); }
};
template <>
struct RefTraits<GError> {
  static void unref(GError* handle) { g_error_free(handle); }
};
template <>
struct RefTraits<gchar> {
  static void unref(gchar* handle) { g_free(handle); }
};
template <>
struct RefTraits<WebKitUserScript> {
  static WebKitUserScript* ref(WebKitUserScript* handle) { return webkit_user_script_ref(handle); }
  static void unref(WebKitUserScript* handle) { webkit_user_script_unref(handle); }
};
template <>
struct RefTraits<WebKitScriptMessageReply> {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* handle) {
    return webkit_script_message_reply_ref(handle);
  }
  static void unref(WebKitScriptMessageReply* handle) { webkit_script_message_reply_unref(handle); }
};
template <>
struct RefTraits<WebKitApplicationInfo> {
  static void unref(WebKitApplicationInfo* handle) { webkit_application_info_unref(handle); }
};

template <typename T>
struct Unref {
  void operator()(T* handle) const { RefTraits<T>::unref(handle); }
};

// Holds one reference to a handle (or owns a GError or a GLib string).
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;
template <typename T>
using GObjectPtr = Owned<T>;
using GCharPtr = Owned<gchar>;
using ErrorPtr = Owned<GError>;

// Takes an existing reference (transfer full).
template <typename T>
Owned<T> adopt(T* handle) {
  return Owned<T>{handle};
}

// Adds a reference (transfer none).
template <typename T>
Owned<T> retain(T* handle) {
  return Owned<T>{RefTraits<T>::ref(handle)};
}

// A shared owner of one reference, for handles that several callbacks hold.
template <typename T>
std::shared_ptr<T> share(Owned<T> owned) {
  return std::shared_ptr<T>{owned.release(), Unref<T>{}};
}

// Ends the process with the message of an exception that reached a C callback (`what` is null
// when it was not a std::exception). One function behind every barrier, so that each barrier
// stays a few instructions.
[[noreturn]] void fail_in_callback(const char* what) noexcept;

// Runs a C callback body behind an exception barrier: C++ exceptions must never cross into
// GLib's C frames, so one that escapes is a fatal failure with its message.
template <typename Body>
auto guarded(Body&& body) noexcept -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    fail_in_callback(error.what());
  } catch (...) {
    fail_in_callback(nullptr);
  }
}

// Connects `handler`, a plain function whose first parameter is the emitting instance and
// whose last is `data` (borrowed: it must outlive the connection).
template <typename Instance, typename Return, typename... Args>
gulong connect(Instance* instance, const char* signal, Return (*handler)(Instance*, Args...),
               gpointer data, GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                               nullptr, flags);
}

// Connects `handler` with `data` owned by the connection: it is deleted when the handler is
// disconnected or the instance is finalised.
template <typename Data, typename Instance, typename Return, typename... Args>
gulong connect(Instance* instance, const char* signal, Return (*handler)(Instance*, Args...),
               std::unique_ptr<Data> data, GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(handler), data.release(),
      [](gpointer owned, GClosure* /*closure*/) {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): released from its owner above
        delete static_cast<Data*>(owned);
      },
      flags);
}

}  // namespace dremin::gtk
