// The local application origin: every request to dremin://localhost is answered from the
// application's assets by the core's asset protocol, and never left unfinished.
#include <string>

#include "dremin/assets.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

void finish_with(WebKitURISchemeRequest* request, AssetResponse response) {
  // The body moves into the GBytes, which frees it with its last reference.
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(response.body));
  const auto bytes = adopt(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body.get()));
  body.release();  // NOLINT(bugprone-unused-return-value): owned by `bytes` from here on
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));

  auto scheme_response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(scheme_response.get(), static_cast<guint>(response.status),
                                        nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (const auto type = response.header("Content-Type")) {
    webkit_uri_scheme_response_set_content_type(scheme_response.get(), std::string{*type}.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded([&] {
    const auto* app = static_cast<const Application*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    finish_with(request, answer_asset_request(*app->context().assets, uri != nullptr ? uri : "",
                                              kAppOrigin, app->config().security));
  });
}

}  // namespace

void register_asset_scheme(Application& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_asset_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure, CORS-enabled origin of its own (module scripts with crossorigin need CORS).
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace dremin::gtk
