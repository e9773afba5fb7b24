// The command bridge's native end. Pages POST each call to dremin-ipc://localhost/<command>
// with the per-process key; the web engine adds the calling frame's Origin header, which a
// page cannot forge, so the check knows who is calling without trusting the message.
#include <cstdio>
#include <string>

#include "core/bridge_protocol.hpp"
#include "core/dispatch.hpp"
#include "gtk/gtk.app.hpp"

namespace dremin::scripts {
extern const std::string_view kBridge;
}

namespace dremin::gtk {
namespace {

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (stream == nullptr) {
    return body;
  }
  auto owned = adopt(stream);
  std::array<std::uint8_t, 65536> chunk{};
  while (true) {
    const gssize got = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, nullptr);
    if (got <= 0) {
      break;
    }
    body.insert(body.end(), chunk.begin(), chunk.begin() + got);
  }
  return body;
}

void finish_reply(WebKitURISchemeRequest* request, const std::string& origin,
                  const CommandReply& reply) {
  const std::string text = bridge::encode_reply(reply);
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(text.size())));
  const bool success = reply.kind == CommandReply::Kind::Success;
  webkit_uri_scheme_response_set_status(response.get(), success ? 200 : 400, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void drop(WebKitURISchemeRequest* request, std::string_view why) {
  std::fprintf(stderr, "dremin: dropped a command request: %.*s\n", static_cast<int>(why.size()),
               why.data());
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "request dropped");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded([&] {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header =
        headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // Calls are POSTs from a page; the engine names the calling frame's origin.
    if (uri == nullptr || method == nullptr || std::string_view{method} != "POST" ||
        origin_header == nullptr) {
      drop(request, "not a call from a page");
      return;
    }
    const std::string origin{origin_header};
    const std::vector<std::uint8_t> body = read_body(request);
    bridge::Decoded decoded = bridge::decode_call(uri, body, app->ipc_key());
    if (const auto* dropped = std::get_if<bridge::DroppedCall>(&decoded)) {
      drop(request, dropped->reason + " (origin " + origin + ")");
      return;
    }

    auto reply = std::make_shared<ReplyState>(
        [held = std::shared_ptr<WebKitURISchemeRequest>(retain(request).release(), GObjectUnref{}),
         origin](CommandReply answer) { finish_reply(held.get(), origin, answer); });
    if (auto* invalid = std::get_if<bridge::InvalidCall>(&decoded)) {
      reply->send(CommandReply::error("invalid arguments for command " + invalid->command + ": " +
                                      invalid->message));
      return;
    }
    auto& call = std::get<bridge::Call>(decoded);
    CallSite site{.origin = origin,
                  .local_origin = origin == kAppOrigin,
                  .window_label = {},
                  .webview_label = {}};
    if (const WindowState* window =
            app->window_of(webkit_uri_scheme_request_get_web_view(request))) {
      site.window_label = window->label;
      site.webview_label = window->label;
    }
    const CommandRoutes routes{app->context().permissions, app->plugins(), app->handler(), *app};
    dispatch_command(routes, site, std::move(call.command), std::move(call.payload),
                     std::move(reply));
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
  std::string script = replace_placeholder(std::string{scripts::kBridge}, "__DREMIN_IPC_KEY__",
                                           nlohmann::json(app.ipc_key()).dump());
  const nlohmann::json pattern = {{"pattern", app.config().security.pattern == Pattern::Brownfield
                                                  ? "brownfield"
                                                  : "isolation"}};
  return replace_placeholder(std::move(script), "__DREMIN_PATTERN__", pattern.dump());
}

void register_ipc_scheme(GtkApp& app) {
  WebKitWebContext* context = app.web_context();
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

}  // namespace dremin::gtk
