// The command bridge's native end. The bridge's forwarder (a script in the world "dremin",
// which the shell adds only to frames of the local origin and which page scripts cannot
// enter) posts each call to the message handler "dremin" of that world, with the per-process
// key, its document's security origin and a token naming the document. A page of any other origin
// has no forwarder and cannot see the handler, so neither the key nor the origin can be forged from
// a page.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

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

// The call as the forwarder posts it. A call written as text comes as one text,
// "<key>\n<origin>\n<frame>\n<id>\n<the call's text>", read with a single conversion; a call
// whose arguments are values comes as an object {key, origin, frame, id, cmd, args}. The call's
// text stays in the buffer the engine made for it; a call may be megabytes long. Every string
// is read with its length: a string may hold a NUL, where a C string would end.
struct Envelope {
  std::string key;
  std::string origin;
  std::string frame;
  std::int64_t id = 0;
  GObjectPtr<GBytes> text;
  std::string_view call;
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
    return bridge::InvalidCall{"the call has no command name and argument object"};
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
  return bridge::Call{std::move(*command), std::move(arguments)};
}

// The envelope's fields from the one text: the four lines before the call's text.
std::optional<Envelope> read_text_envelope(JSCValue* message) {
  Envelope envelope;
  std::string_view rest = bytes_of_string(message, envelope.text);
  std::array<std::string_view, 4> fields;
  for (auto& field : fields) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  const char* const id_first = std::to_address(fields[3].begin());
  const char* const id_last = std::to_address(fields[3].end());
  const auto [end, error] = std::from_chars(id_first, id_last, envelope.id);
  if (error != std::errc{} || end != id_last) {
    return std::nullopt;
  }
  envelope.key = fields[0];
  envelope.origin = fields[1];
  envelope.frame = fields[2];
  envelope.call = rest;
  return envelope;
}

std::optional<Envelope> read_envelope(JSCValue* message) {
  if (jsc_value_is_string(message) != FALSE) {
    return read_text_envelope(message);
  }
  if (jsc_value_is_object(message) == FALSE) {
    return std::nullopt;
  }
  auto key = string_property(message, "key");
  auto origin = string_property(message, "origin");
  auto frame = string_property(message, "frame");
  auto id = adopt(jsc_value_object_get_property(message, "id"));
  if (!key || !origin || !frame || !id || jsc_value_is_number(id.get()) == FALSE) {
    return std::nullopt;
  }
  return Envelope{.key = std::move(*key),
                  .origin = std::move(*origin),
                  .frame = std::move(*frame),
                  .id = static_cast<std::int64_t>(jsc_value_to_double(id.get())),
                  .text = nullptr,
                  .call = {},
                  .read = call_of_values(message)};
}

// From how many bytes a string reply is long.
constexpr std::size_t kLongReply = 4096;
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

// Whether `text` is well-formed UTF-8 without a NUL, which passes to the engine as it is.
bool plain_utf8_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos && text::is_valid_utf8(text);
}

// The reply as the forwarder takes it, which hands a text on to the page's bridge as it is. A
// short string goes as "<id>,<the string>" (an error's string as "<id>;<the string>"), one text
// with nothing to parse on the way; a long one as [id, ok, the string], written once from the
// reply's own bytes, which the forwarder passes on as a head and the string itself; a byte
// buffer as [id, ok, its Base64 text, "bytes"], which the forwarder turns into an ArrayBuffer
// (the engine carries no buffers across to the page); anything else as the JSON text of the
// whole reply ("{...}"), which the page's bridge parses.
GObjectPtr<JSCValue> value_of_reply(JSCContext* context, std::int64_t id,
                                    const CommandReply& answer) {
  const bool ok = answer.kind == CommandReply::Kind::Success;
  // Text that is not UTF-8, or holds a NUL, takes the JSON path, which replaces or escapes it.
  if (answer.value.is_string() && plain_utf8_text(answer.value.get_ref<const std::string&>())) {
    const auto& text = answer.value.get_ref<const std::string&>();
    if (text.size() >= kLongReply) {
      if (text.size() >= kLargeMessage) {
        give_back_freed_heap_memory(kGiveBackAfterCalls);
      }
      const auto bytes = adopt(g_bytes_new_static(text.data(), text.size()));
      return array_of(context, {jsc_value_new_number(context, static_cast<double>(id)),
                                jsc_value_new_boolean(context, ok ? TRUE : FALSE),
                                jsc_value_new_string_from_bytes(context, bytes.get())});
    }
    const std::string written = std::to_string(id) + (ok ? ',' : ';') + text;
    const auto bytes = adopt(g_bytes_new_static(written.data(), written.size()));
    return adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
  }
  if (answer.value.is_binary()) {
    const auto& bytes = answer.value.get_binary();
    const GCharPtr text{g_base64_encode(bytes.data(), bytes.size())};
    return array_of(context, {jsc_value_new_number(context, static_cast<double>(id)),
                              jsc_value_new_boolean(context, ok ? TRUE : FALSE),
                              jsc_value_new_string(context, text.get()),
                              jsc_value_new_string(context, "bytes")});
  }
  // JSON text never holds a raw NUL, so it passes as a C string.
  return adopt(jsc_value_new_string(context, bridge::encode_reply(id, answer).c_str()));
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
    const BridgeMessage received{.key = envelope->key,
                                 .origin = std::move(envelope->origin),
                                 .call = envelope->call,
                                 .read = envelope->read ? &*envelope->read : nullptr,
                                 .window_label = end->label,
                                 .frame = std::move(envelope->frame)};
    // The reply goes back as a value of the context of the message.
    auto open_reply = [&] {
      auto context = share(retain(jsc_value_get_context(message)));
      auto held = share(retain(reply));
      const std::int64_t id = envelope->id;
      return std::make_shared<ReplyState>([held, context, id](const CommandReply& answer) {
        auto value = value_of_reply(context.get(), id, answer);
        webkit_script_message_reply_return_value(held.get(), value.get());
      });
    };
    const bool large = envelope->read || envelope->call.size() >= kLargeMessage;
    end->app->receive_bridge_message(received, open_reply);
    if (large) {
      give_back_freed_heap_memory(kGiveBackAfterCalls);
    }
    return TRUE;
  });
}

}  // namespace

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
