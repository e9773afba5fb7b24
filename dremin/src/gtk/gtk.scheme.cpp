// The local application origin: every request to dremin://localhost is answered from the
// application's assets by the core's asset protocol, and never left unfinished. Each request is
// answered in a task of its own: decoded on a worker thread, handed back on the main thread.
#include <memory>
#include <string>

#include "dremin/assets.hpp"
#include "dremin/log.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

void finish_with(WebKitURISchemeRequest* request, AssetResponse response) {
  // The body moves into the GBytes, which frees it with its last reference.
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(response.body));
  const auto bytes = adopt(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): released to `bytes` below
        delete static_cast<std::vector<std::uint8_t>*>(data);
      },
      body.get()));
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

// One request on its way: the worker fills `response` from the request's address; the main
// thread hands it to the web view. The request is kept alive until then.
struct AssetJob {
  const Application* app;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string uri;
  AssetResponse response;
};

// On a worker thread of GLib's pool: the bundle and the configuration are immutable and the
// answer writes only this job's own response, so requests are decoded side by side without a
// lock, and a large file never holds up the main loop.
void answer_on_worker(GTask* /*task*/, gpointer /*source*/, gpointer data,
                      GCancellable* /*cancellable*/) {
  guarded([&] {
    auto* job = static_cast<AssetJob*>(data);
    job->response = answer_asset_request(*job->app->context().assets, job->uri, kAppOrigin,
                                         job->app->config().security);
  });
}

// Back on the main thread, where the task was made: the answer goes to its own request.
void finish_on_main_thread(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
  guarded([&] {
    auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
    if (job->response.status >= 400) {
      log(LogLevel::Info, "the local origin answered " + job->uri + " with " +
                              std::to_string(job->response.status));
    }
    finish_with(job->request.get(), std::move(job->response));
  });
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded([&] {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto job =
        std::make_unique<AssetJob>(AssetJob{static_cast<const Application*>(data), retain(request),
                                            uri != nullptr ? uri : "", AssetResponse{}});
    const auto task = adopt(g_task_new(nullptr, nullptr, finish_on_main_thread, nullptr));
    g_task_set_task_data(task.get(), job.release(), [](gpointer job_data) {
      // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): released above
      delete static_cast<AssetJob*>(job_data);
    });
    g_task_run_in_thread(task.get(), answer_on_worker);
  });
}

}  // namespace

void register_asset_scheme(Application& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_asset_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure, CORS-enabled origin of its own (module scripts with crossorigin need CORS).
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  // The origin belongs to the app: a page of any other scheme cannot show, fetch or embed its
  // addresses at all, so the engine refuses them in the web process, before they cost the
  // asset protocol anything.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kAppScheme);
}

}  // namespace dremin::gtk
