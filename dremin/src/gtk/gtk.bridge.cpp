// The command bridge's native end. The bridge's forwarder (a script in the world "dremin",
// which the shell adds only to frames of the local origin and which page scripts cannot
// enter) posts each call to the message handler "dremin" of that world, with the per-process
// key, its document's security origin and a token naming the document. A page of any other origin
// has no forwarder and cannot see the handler, so neither the key nor the origin can be forged from
// a page.
#include <memory>
#include <string>

#include "core/bridge_protocol.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

constexpr const char* kHandlerName = "dremin";
constexpr const char* kWorldName = "dremin";

// The call as the forwarder posts it: {key, origin, id, call}. The texts stay in the buffers
// the engine made for them; a call may be megabytes long.
struct Envelope {
  GCharPtr key;
  GCharPtr origin;
  GCharPtr frame;
  std::int64_t id = 0;
  GCharPtr call;
};

GCharPtr string_property(JSCValue* object, const char* name) {
  auto value = adopt(jsc_value_object_get_property(object, name));
  if (!value || jsc_value_is_string(value.get()) == FALSE) {
    return nullptr;
  }
  return GCharPtr{jsc_value_to_string(value.get())};
}

std::optional<Envelope> read_envelope(JSCValue* message) {
  if (jsc_value_is_object(message) == FALSE) {
    return std::nullopt;
  }
  auto key = string_property(message, "key");
  auto origin = string_property(message, "origin");
  auto frame = string_property(message, "frame");
  auto call = string_property(message, "call");
  auto id = adopt(jsc_value_object_get_property(message, "id"));
  if (!key || !origin || !frame || !call || !id || jsc_value_is_number(id.get()) == FALSE) {
    return std::nullopt;
  }
  return Envelope{std::move(key), std::move(origin), std::move(frame),
                  static_cast<std::int64_t>(jsc_value_to_double(id.get())), std::move(call)};
}

// The application and the window whose web view's content manager the handler serves.
struct BridgeEnd {
  Application* app;
  std::string label;
};

gboolean on_call(WebKitUserContentManager* /*manager*/, JSCValue* message,
                 WebKitScriptMessageReply* reply, gpointer data) {
  return guarded([&]() -> gboolean {
    const auto* end = static_cast<const BridgeEnd*>(data);
    std::optional<Envelope> envelope = read_envelope(message);
    if (!envelope) {
      report_dropped_call("not a call of the bridge");
      return TRUE;  // unanswered: the reply is released without a value
    }
    const BridgeMessage received{.key = envelope->key.get(),
                                 .origin = envelope->origin.get(),
                                 .call = envelope->call.get(),
                                 .window_label = end->label,
                                 .frame = envelope->frame.get()};
    // The reply goes back as text through the context of the message.
    auto open_reply = [&] {
      auto context = share(retain(jsc_value_get_context(message)));
      auto held = share(retain(reply));
      const std::int64_t id = envelope->id;
      return std::make_shared<ReplyState>([held, context, id](const CommandReply& answer) {
        const std::string text = bridge::encode_reply(id, answer);
        // JSON text never holds a raw NUL, so it passes as a C string.
        auto value = adopt(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(held.get(), value.get());
      });
    };
    end->app->receive_bridge_message(received, open_reply);
    return TRUE;
  });
}

}  // namespace

void add_bridge(Application& app, const std::string& label, WebKitUserContentManager* manager,
                const std::vector<const gchar*>& allow_list) {
  const auto script = adopt(webkit_user_script_new_for_world(
      app.bridge_forwarder().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         kWorldName);
  connect(manager, "script-message-with-reply-received::dremin", on_call,
          std::make_unique<BridgeEnd>(BridgeEnd{&app, label}));
}

}  // namespace dremin::gtk
