// The development server's native end: the probe that decides whether a development run shows
// the server's pages, and the forwarder of page console messages to the log. Console messages come
// through a script message handler of the page's own world, so a page can write to the log but
// reach nothing else through it; the handler exists only in development runs.
#include <cstdlib>
#include <memory>
#include <string>

#include "core/dev_server.hpp"
#include "dremin/log.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// How long a development server may take to accept a connection. A refused connection
// (nothing listens) is answered at once; this bounds a server that hangs.
constexpr guint kProbeSeconds = 1;

bool answers(const DevServer& server) {
  auto client = adopt(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), kProbeSeconds);
  GError* error = nullptr;
  auto connection = adopt(g_socket_client_connect_to_host(client.get(), server.host.c_str(),
                                                          server.port, nullptr, &error));
  if (error != nullptr) {
    g_error_free(error);
  }
  return connection != nullptr;
}

// Wraps the page's console so that each message is also posted to the handler.
constexpr const char* kConsoleHook = R"JS((() => {
  const post = window.webkit.messageHandlers.dreminConsole;
  const text = (value) => {
    if (typeof value === "string") return value;
    if (value instanceof Error) return String(value.stack || value);
    try { const json = JSON.stringify(value); if (json !== undefined) return json; } catch (e) {}
    return String(value);
  };
  for (const level of ["debug", "log", "info", "warn", "error"]) {
    const original = console[level];
    console[level] = function (...values) {
      try { post.postMessage({ level, text: values.map(text).join(" ") }).catch(() => {}); } catch (e) {}
      return original.apply(this, values);
    };
  }
})();)JS";

gboolean on_console(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer /*data*/) {
  return guarded([&]() -> gboolean {
    const auto undefined = adopt(jsc_value_new_undefined(jsc_value_get_context(value)));
    webkit_script_message_reply_return_value(reply, undefined.get());
    if (jsc_value_is_object(value) == FALSE) {
      return TRUE;
    }
    auto level = adopt(jsc_value_object_get_property(value, "level"));
    auto text = adopt(jsc_value_object_get_property(value, "text"));
    if (!level || !text || jsc_value_is_string(level.get()) == FALSE ||
        jsc_value_is_string(text.get()) == FALSE) {
      return TRUE;
    }
    const GCharPtr level_text{jsc_value_to_string(level.get())};
    const GCharPtr message{jsc_value_to_string(text.get())};
    const std::string name = level_text.get();
    // The developer asked for these messages by running against the server: they are written
    // without DREMIN_LOG, errors as errors.
    log(name == "error" ? LogLevel::Error : LogLevel::Warning,
        "page console." + name + ": " + message.get());
    return TRUE;
  });
}

}  // namespace

void choose_dev_server(Application& app) {
  // A release build never shows a server's pages, and a development build only the one the
  // developer asked for: nothing is probed otherwise.
  std::optional<DevServer> server =
      dev_server_for(app.config().devServerUrl, std::getenv(kDevUrlVariable),
                     std::getenv(kDevVariable), app.flavour());
  if (!server) {
    return;
  }
  if (!answers(*server)) {
    log(LogLevel::Info, "the development server " + server->origin +
                            " does not answer; the pages come from the bundle");
    return;
  }
  log(LogLevel::Info, "the pages come from the development server " + server->origin);
  app.use_dev_server(std::move(*server));
}

void add_console_forwarder(Application& app, WebKitUserContentManager* manager,
                           const std::vector<const gchar*>& allow_list) {
  if (!app.dev_server()) {
    return;
  }
  const auto script = adopt(webkit_user_script_new(
      kConsoleHook, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "dreminConsole",
                                                                         nullptr);
  connect(manager, "script-message-with-reply-received::dreminConsole", on_console, nullptr);
}

}  // namespace dremin::gtk
