// The local origin on WebView2: every request of it is answered from the app's assets, the
// answer made on a worker of the system's thread pool and handed to the runtime on the UI thread.
#include <shlwapi.h>

#include <exception>

#include "dremin/assets.hpp"
#include "dremin/log.hpp"
#include "dremin/main_thread.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {
namespace {

using namespace webview2;  // NOLINT(google-build-using-namespace): the runtime's interface names

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return status >= 500 ? "Internal Server Error" : "OK";
  }
}

// The headers as the runtime takes them: one "Name: value" line each, in order.
std::wstring header_lines(const AssetResponse& answer) {
  std::string lines;
  for (const auto& [name, value] : answer.headers) {
    if (!lines.empty()) {
      lines += "\r\n";
    }
    lines += name + ": " + value;
  }
  return widen(lines);
}

// The answer when the shell itself fails to make one.
AssetResponse failed_answer(std::string_view why) {
  AssetResponse answer;
  answer.status = 500;
  answer.headers = {{"Access-Control-Allow-Origin", std::string{kWebview2Origin}},
                    {"Content-Type", "text/plain"}};
  answer.body.assign(why.begin(), why.end());
  return answer;
}

// Hands `answer` to the request; every request of the local origin gets exactly one.
void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args, const AssetResponse& answer) {
  const auto size = static_cast<UINT>(answer.body.size());
  // The memory stream copies the body and may be read from the runtime's own threads.
  auto stream = ComRef<IStream>::adopt(SHCreateMemStream(answer.body.data(), size));
  const std::wstring reason = widen(reason_phrase(answer.status));
  const std::wstring headers = header_lines(answer);
  ComRef<ICoreWebView2WebResourceResponse> response;
  HRESULT result =
      stream ? environment->CreateWebResourceResponse(stream.get(), answer.status, reason.c_str(),
                                                      headers.c_str(), response.put())
             : E_OUTOFMEMORY;
  if (FAILED(result)) {
    log(LogLevel::Warning, "cannot answer a request of the local origin: " + hresult_text(result));
    // Still answered: an empty error response, so the request never goes to the network.
    result = environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"",
                                                    response.put());
  }
  if (SUCCEEDED(result)) {
    args->put_Response(response.get());
  }
}

}  // namespace

// ---- the local origin's answers, made off the UI thread ----

// One request on its way: a worker of the system's thread pool fills `answer` from the
// address; the UI thread hands it to the request and completes the deferral. The runtime's
// objects are only ever touched, and released, on the UI thread.
struct WebviewHost::PendingAnswer {
  std::weak_ptr<WebviewHost> host;
  const Application* app;
  std::string address;
  ComRef<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComRef<ICoreWebView2Deferral> deferral;
  AssetResponse answer;

  // On the UI thread. A window that is gone by now gets no response; its request is
  // completed all the same.
  void finish() {
    if (auto self = host.lock(); self && !self->closed_ && self->environment_) {
      respond(self->environment_.get(), args.get(), answer);
    }
    deferral->Complete();
  }
};

namespace {

using Pending = std::unique_ptr<WebviewHost::PendingAnswer>;

// On a worker thread: the bundle and the configuration are immutable and the answer writes
// only this request's own, so requests are decoded side by side without a lock, and a large
// file never holds up the UI thread.
void CALLBACK answer_on_worker(PTP_CALLBACK_INSTANCE /*instance*/, void* data) {
  Pending pending{static_cast<WebviewHost::PendingAnswer*>(data)};
  try {
    pending->answer = answer_asset_request(*pending->app->context().assets, pending->address,
                                           kWebview2Origin, pending->app->config().security);
  } catch (const std::exception& error) {
    pending->answer = failed_answer(std::string{"cannot answer the request: "} + error.what());
  } catch (...) {
    pending->answer = failed_answer("cannot answer the request");
  }
  // Handed to the UI thread through the same queue as every other piece of work posted to
  // it, so answers arrive in the order they were finished.
  dispatch([shared = std::shared_ptr<WebviewHost::PendingAnswer>(std::move(pending))] {
    shared->finish();
  });
}

}  // namespace

HRESULT WebviewHost::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) {
    respond(environment_.get(), args, failed_answer("cannot read the request"));
    return S_OK;
  }
  const std::string address = narrow(uri.view());
  // Only the local origin is the shell's to answer; anything else is the engine's business.
  if (!is_local_address(address)) {
    return S_OK;
  }
  // The answer is made on a worker and handed to the request later, on this thread; the
  // deferral holds the request open until then.
  auto pending = std::make_unique<PendingAnswer>(
      PendingAnswer{.host = weak_from_this(),
                    .app = &app_,
                    .address = address,
                    .args = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::retain(args),
                    .deferral = {},
                    .answer = {}});
  if (SUCCEEDED(args->GetDeferral(pending->deferral.put())) && pending->deferral) {
    if (TrySubmitThreadpoolCallback(answer_on_worker, pending.get(), nullptr) != FALSE) {
      pending.release();  // NOLINT(bugprone-unused-return-value): the worker owns it now
      return S_OK;
    }
  }
  // No worker to be had: answered here and now.
  try {
    pending->answer = answer_asset_request(*app_.context().assets, address, kWebview2Origin,
                                           app_.config().security);
  } catch (const std::exception& error) {
    pending->answer = failed_answer(std::string{"cannot answer the request: "} + error.what());
  }
  respond(environment_.get(), args, pending->answer);
  if (pending->deferral) {
    pending->deferral->Complete();
  }
  return S_OK;
}

}  // namespace dremin::win32
