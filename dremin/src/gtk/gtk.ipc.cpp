// The command bridge's native end. The bridge's forwarder (a script in the world "dremin",
// which the shell adds only to frames of the local origin and which page scripts cannot
// enter) posts each call to the message handler "dremin" of that world, with the per-process
// key and its frame's origin. A page of any other origin has no forwarder and cannot see the
// handler, so neither the key nor the origin can be forged from a page.
#include <cstdio>
#include <memory>
#include <string>

#include "core/bridge_protocol.hpp"
#include "core/dispatch.hpp"
#include "dremin/scripts/kBridge.hpp"
#include "dremin/scripts/kBridgeWorld.hpp"
#include "gtk/gtk.app.hpp"

namespace dremin::gtk {
namespace {

constexpr const char* kHandlerName = "dremin";
constexpr const char* kWorldName = "dremin";

// The call as the forwarder posts it: {key, origin, id, call}. The texts stay in the buffers
// the engine made for them; a call may be megabytes long.
struct Envelope {
  GCharPtr key;
  GCharPtr origin;
  std::int64_t id = 0;
  GCharPtr call;
};

GCharPtr string_property(JSCValue* object, const char* name) {
  auto value = adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) {
    return nullptr;
  }
  return GCharPtr{jsc_value_to_string(value.get())};
}

std::optional<Envelope> read_envelope(JSCValue* message) {
  if (!jsc_value_is_object(message)) {
    return std::nullopt;
  }
  auto key = string_property(message, "key");
  auto origin = string_property(message, "origin");
  auto call = string_property(message, "call");
  auto id = adopt(jsc_value_object_get_property(message, "id"));
  if (!key || !origin || !call || !id || !jsc_value_is_number(id.get())) {
    return std::nullopt;
  }
  return Envelope{std::move(key), std::move(origin),
                  static_cast<std::int64_t>(jsc_value_to_double(id.get())), std::move(call)};
}

struct ReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

void drop(std::string_view why) {
  std::fprintf(stderr, "dremin: dropped a command request: %.*s\n", static_cast<int>(why.size()),
               why.data());
}

gboolean on_call(WebKitUserContentManager* manager, JSCValue* message,
                 WebKitScriptMessageReply* reply, gpointer data) {
  return guarded([&] {
    auto* app = static_cast<GtkApp*>(data);
    std::optional<Envelope> envelope = read_envelope(message);
    if (!envelope) {
      drop("not a call of the bridge");
      return TRUE;  // unanswered: the reply is released without a value
    }
    const std::string origin{envelope->origin.get()};
    if (app->ipc_key().empty() || !bridge::same_key(envelope->key.get(), app->ipc_key())) {
      drop("missing or wrong key (origin " + origin + ")");
      return TRUE;
    }

    // The reply goes back as text through the context of the message.
    auto context = retain(jsc_value_get_context(message));
    std::shared_ptr<WebKitScriptMessageReply> held{webkit_script_message_reply_ref(reply),
                                                   ReplyDeleter{}};
    const std::int64_t id = envelope->id;
    auto state = std::make_shared<ReplyState>(
        [held, context = std::shared_ptr<JSCContext>(context.release(), GObjectUnref{}),
         id](CommandReply answer) {
          const std::string text = bridge::encode_reply(id, answer);
          // JSON text never holds a raw NUL, so it passes as a C string.
          auto value = adopt(jsc_value_new_string(context.get(), text.c_str()));
          webkit_script_message_reply_return_value(held.get(), value.get());
        });

    bridge::Decoded decoded = bridge::decode_call(envelope->call.get());
    envelope->call.reset();  // parsed: the text is no longer needed
    if (auto* invalid = std::get_if<bridge::InvalidCall>(&decoded)) {
      state->send(CommandReply::error(std::move(invalid->message)));
      return TRUE;
    }
    auto& call = std::get<bridge::Call>(decoded);
    CallSite site{.origin = origin,
                  .local_origin = origin == kAppOrigin,
                  .window_label = {},
                  .webview_label = {}};
    if (const WindowState* window = app->window_of(manager)) {
      site.window_label = window->label;
      site.webview_label = window->label;
    }
    const CommandRoutes routes{app->context().permissions, app->plugins(), app->handler(), *app};
    dispatch_command(routes, site, std::move(call.command), std::move(call.payload),
                     std::move(state));
    return TRUE;
  });
}

std::string replace_placeholder(std::string text, std::string_view placeholder,
                                std::string_view value) {
  if (const auto at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

std::string bridge_script(const GtkApp& app) {
  // Data goes into the script as JSON values, never as spliced text.
  const nlohmann::json pattern = {{"pattern", app.config().security.pattern == Pattern::Brownfield
                                                  ? "brownfield"
                                                  : "isolation"}};
  return replace_placeholder(std::string{scripts::kBridge}, "__DREMIN_PATTERN__", pattern.dump());
}

void add_bridge(GtkApp& app, WebKitUserContentManager* manager,
                const std::vector<const gchar*>& allow_list) {
  const std::string forwarder =
      replace_placeholder(std::string{scripts::kBridgeWorld}, "__DREMIN_IPC_KEY__",
                          nlohmann::json(app.ipc_key()).dump());
  WebKitUserScript* script = webkit_user_script_new_for_world(
      forwarder.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, allow_list.data(), nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         kWorldName);
  g_signal_connect(manager, "script-message-with-reply-received::dremin", G_CALLBACK(on_call),
                   &app);
}

}  // namespace dremin::gtk
