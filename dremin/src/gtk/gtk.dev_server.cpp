// The development server's native end: the probe that decides whether a development run shows
// the server's pages, and the forwarder of page console messages to the log. A page of the run
// (the server's, or the bundle's when no server is used) announces its console messages to the
// shell's script world, whose relay posts them to a handler of that world: the page can write to
// the log but reach nothing else through it, and frames of other origins cannot reach it at all.
// All of it exists only in development runs.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dev_server.hpp"
#include "core/text.hpp"
#include "dremin/log.hpp"
#include "dremin/scripts/page_scripts.hpp"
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
    const std::string name = text_of_string(level.get());
    // The developer asked for these messages by running against the server: they are written
    // without DREMIN_LOG, errors as errors.
    log(name == "error" ? LogLevel::Error : LogLevel::Warning,
        "page console." + name + ": " + text_of_string(text.get()));
    return TRUE;
  });
}

}  // namespace

void choose_dev_server(Application& app) {
  app.choose_dev_server(answers);
}

void add_console_forwarder(WebKitUserContentManager* manager,
                           const std::vector<const gchar*>& allow_list, std::string_view origin) {
  const auto page_script = adopt(webkit_user_script_new(
      std::string{scripts::kConsole}.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, page_script.get());
  // The allow list cannot name a port: the relay itself takes only the server's own origin.
  const std::string relay = text::replace_placeholder(
      std::string{scripts::kConsoleWorld}, "__DREMIN_DEV_ORIGIN__", nlohmann::json(origin).dump());
  const auto world_script = adopt(webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, world_script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "dreminConsole",
                                                                         kShellWorld);
  connect(manager, "script-message-with-reply-received::dreminConsole", on_console, nullptr);
}

}  // namespace dremin::gtk
