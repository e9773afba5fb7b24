// The command bridge's native end on WebKitGTK. The bridge's forwarder (a script in the shell's
// world, which the shell adds only to frames of the local origin and which page scripts cannot
// enter) posts each call to the message handler "dremin" of that world, with the per-process
// key, its document's security origin and a token naming the document; events for a document go
// to the same world's forwarder by that token. The forms are in dremin/docs/bridge-wire.md.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bridge_protocol.hpp"
#include "core/text.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {

std::string_view bytes_of_string(JSCValue* value, GObjectPtr<GBytes>& holder) {
  holder = adopt(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(holder.get(), &size));
  return data == nullptr ? std::string_view{} : std::string_view{data, size};
}

std::string text_of_string(JSCValue* value) {
  GObjectPtr<GBytes> holder;
  return std::string{bytes_of_string(value, holder)};
}

namespace {

constexpr const char* kBridgeHandlerName = "dremin";

// Runs in the bridge's script world of the main frame with the arguments `frame` (the token of
// the listening document) and `delivery` (JSON text): hands the events to the forwarder of that
// document, wherever it is in the frame tree, and says whether it found it. Frames of another
// origin cannot be looked into and have no forwarder; a main frame of another origin finds
// nothing.
constexpr const char* kDeliver =
    "const visit = (w) => {\n"
    "  let deliver;\n"
    "  try { deliver = w.__dremin_deliver; } catch (e) { deliver = undefined; }\n"
    "  if (typeof deliver === 'function' && deliver(frame, delivery)) return true;\n"
    "  for (let i = 0; i < w.length; i++) { if (visit(w[i])) return true; }\n"
    "  return false;\n"
    "};\n"
    "return visit(window);\n";

// Finishes one delivery of events: the document is gone when the script ran and found none.
void delivery_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DeliveryFinished> done{static_cast<DeliveryFinished*>(data)};
  guarded([&] {
    GError* raw_error = nullptr;
    const GObjectPtr<JSCValue> value{webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &raw_error)};
    const ErrorPtr error{raw_error};
    const bool gone = !error && value && jsc_value_is_boolean(value.get()) != FALSE &&
                      jsc_value_to_boolean(value.get()) == FALSE;
    (*done)(gone);
  });
}

// The call as the forwarder posts it: one text (read by the core) or an object of values. The
// call's text stays in the buffer the engine made for it; a call may be megabytes long. Every
// string is read with its length: a string may hold a NUL, where a C string would end.
struct Envelope {
  GObjectPtr<GBytes> text;
  bridge::Envelope fields;
  // What the object's strings were read into, where the call came as values.
  std::string key;
  std::string origin;
  std::string frame;
  // The call when it came as values: read, or what makes it unreadable.
  std::optional<bridge::Decoded> read;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto value = adopt(jsc_value_object_get_property(object, name));
  if (!value || jsc_value_is_string(value.get()) == FALSE) {
    return std::nullopt;
  }
  return text_of_string(value.get());
}

// One argument as JSON, typed as the JSON parser would type its text: the forwarder sends only
// strings, booleans, null, safe integers and fractions this way.
std::optional<nlohmann::json> argument_of(JSCValue* value) {
  if (jsc_value_is_string(value) != FALSE) {
    return nlohmann::json(text_of_string(value));
  }
  if (jsc_value_is_boolean(value) != FALSE) {
    return nlohmann::json(jsc_value_to_boolean(value) != FALSE);
  }
  if (jsc_value_is_null(value) != FALSE) {
    return nlohmann::json(nullptr);
  }
  if (jsc_value_is_number(value) == FALSE) {
    return std::nullopt;
  }
  const double number = jsc_value_to_double(value);
  constexpr double kLargestSafeInteger = 9007199254740991.0;
  if (std::trunc(number) != number || std::fabs(number) > kLargestSafeInteger) {
    return nlohmann::json(number);
  }
  if (number >= 0) {
    return nlohmann::json(static_cast<std::uint64_t>(number));
  }
  return nlohmann::json(static_cast<std::int64_t>(number));
}

// The call from its command name and argument object as values. The engine lists property
// names as C strings, so a name holding a NUL comes cut: it then names no property, or one
// listed already, and the call is answered as unreadable instead of being read as another.
bridge::Decoded call_of_values(JSCValue* message) {
  auto command = string_property(message, "cmd");
  auto args = adopt(jsc_value_object_get_property(message, "args"));
  if (!command || !args || jsc_value_is_object(args.get()) == FALSE ||
      jsc_value_is_array(args.get()) != FALSE) {
    return bridge::decode_values_call(nlohmann::json(nullptr));
  }
  nlohmann::json arguments = nlohmann::json::object();
  const auto names = std::unique_ptr<gchar*, decltype(&g_strfreev)>(
      jsc_value_object_enumerate_properties(args.get()), &g_strfreev);
  const std::span<gchar*> listed{names.get(), names ? g_strv_length(names.get()) : 0U};
  for (const gchar* name : listed) {
    auto value = adopt(jsc_value_object_get_property(args.get(), name));
    std::optional<nlohmann::json> argument =
        value && !arguments.contains(name) ? argument_of(value.get()) : std::nullopt;
    if (!argument) {
      return bridge::InvalidCall{"invalid arguments for command " + *command +
                                 ": an argument name could not be read"};
    }
    arguments[name] = std::move(*argument);
  }
  return bridge::decode_values_call(
      nlohmann::json{{"cmd", std::move(*command)}, {"args", std::move(arguments)}});
}

// Reads `message` into `envelope`, whose fields then view into it; false for anything that is
// not a call of the forwarder.
bool read_envelope(JSCValue* message, Envelope& envelope) {
  if (jsc_value_is_string(message) != FALSE) {
    auto fields = bridge::read_text_envelope(bytes_of_string(message, envelope.text));
    if (!fields) {
      return false;
    }
    envelope.fields = *fields;
    return true;
  }
  if (jsc_value_is_object(message) == FALSE) {
    return false;
  }
  auto key = string_property(message, "key");
  auto origin = string_property(message, "origin");
  auto frame = string_property(message, "frame");
  auto id = adopt(jsc_value_object_get_property(message, "id"));
  if (!key || !origin || !frame || !id || jsc_value_is_number(id.get()) == FALSE) {
    return false;
  }
  envelope.key = std::move(*key);
  envelope.origin = std::move(*origin);
  envelope.frame = std::move(*frame);
  envelope.fields = {.key = envelope.key,
                     .origin = envelope.origin,
                     .frame = envelope.frame,
                     .id = static_cast<std::int64_t>(jsc_value_to_double(id.get())),
                     .call = {}};
  envelope.read = call_of_values(message);
  return true;
}

// From how many bytes a call or reply leaves enough freed memory behind to give back.
constexpr std::size_t kLargeMessage = std::size_t{64} * 1024;

// An array of `items`, which it takes.
GObjectPtr<JSCValue> array_of(JSCContext* context, std::initializer_list<JSCValue*> items) {
  auto list = std::unique_ptr<GPtrArray, decltype(&g_ptr_array_unref)>(
      g_ptr_array_new_with_free_func(g_object_unref), &g_ptr_array_unref);
  for (JSCValue* item : items) {
    g_ptr_array_add(list.get(), item);
  }
  return adopt(jsc_value_new_array_from_garray(context, list.get()));
}

// A string of the engine from `text`'s bytes, which it copies once.
JSCValue* string_of(JSCContext* context, std::string_view text) {
  const auto bytes = adopt(g_bytes_new_static(text.data(), text.size()));
  return jsc_value_new_string_from_bytes(context, bytes.get());
}

// The reply in the form the core chose, as values of the message's context.
GObjectPtr<JSCValue> value_of_reply(JSCContext* context, std::int64_t id,
                                    const CommandReply& answer) {
  const bridge::WireReply wire = bridge::encode_wire_reply(id, answer);
  switch (wire.form) {
    case bridge::WireReply::Form::Text:
      return adopt(string_of(context, wire.text));
    case bridge::WireReply::Form::LongString:
      if (wire.string.size() >= kLargeMessage) {
        give_back_freed_heap_memory(kGiveBackAfterCalls);
      }
      return array_of(context, {jsc_value_new_number(context, static_cast<double>(wire.id)),
                                jsc_value_new_boolean(context, wire.ok ? TRUE : FALSE),
                                string_of(context, wire.string)});
    case bridge::WireReply::Form::Bytes:
      return array_of(context,
                      {jsc_value_new_number(context, static_cast<double>(wire.id)),
                       jsc_value_new_boolean(context, wire.ok ? TRUE : FALSE),
                       string_of(context, wire.text), jsc_value_new_string(context, "bytes")});
  }
  return nullptr;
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
    Envelope envelope;
    if (!read_envelope(message, envelope)) {
      report_dropped_call("not a call of the bridge");
      return TRUE;  // unanswered: the reply is released without a value
    }
    const bridge::Envelope& fields = envelope.fields;
    const BridgeMessage received{.key = fields.key,
                                 .origin = std::string{fields.origin},
                                 .call = fields.call,
                                 .read = envelope.read ? &*envelope.read : nullptr,
                                 .window_label = end->label,
                                 .frame = std::string{fields.frame}};
    // The reply goes back as a value of the context of the message.
    auto open_reply = [&] {
      auto context = share(retain(jsc_value_get_context(message)));
      auto held = share(retain(reply));
      const std::int64_t id = fields.id;
      return std::make_shared<ReplyState>([held, context, id](const CommandReply& answer) {
        auto value = value_of_reply(context.get(), id, answer);
        webkit_script_message_reply_return_value(held.get(), value.get());
      });
    };
    const bool large = envelope.read || fields.call.size() >= kLargeMessage;
    end->app->receive_bridge_message(received, open_reply);
    if (large) {
      give_back_freed_heap_memory(kGiveBackAfterCalls);
    }
    return TRUE;
  });
}

}  // namespace

void deliver_events(WebKitWebView* webview, const std::string& frame, const std::string& delivery,
                    DeliveryFinished done) {
  if (frame.empty()) {
    done(true);  // only a document with a forwarder listens
    return;
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "frame", g_variant_new_string(frame.c_str()));
  g_variant_dict_insert_value(&arguments, "delivery", g_variant_new_string(delivery.c_str()));
  // The floating dictionary is sunk by the call.
  webkit_web_view_call_async_javascript_function(
      webview, kDeliver, -1, g_variant_dict_end(&arguments), kShellWorld, nullptr, nullptr,
      delivery_finished,
      new DeliveryFinished(std::move(done)));  // NOLINT(cppcoreguidelines-owning-memory)
}

void add_bridge(Application& app, const std::string& label, WebKitUserContentManager* manager,
                const std::vector<const gchar*>& allow_list) {
  const auto script = adopt(webkit_user_script_new_for_world(
      app.bridge_forwarder().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, kShellWorld);
  connect(manager, "script-message-with-reply-received::dremin", on_call,
          std::make_unique<BridgeEnd>(BridgeEnd{&app, label}));
}

}  // namespace dremin::gtk
