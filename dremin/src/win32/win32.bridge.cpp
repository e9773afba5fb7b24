// The bridge on WebView2: what each document's forwarder posts (calls, scripts' outcomes,
// drags of files), the channels replies and events go back on, and scripts run from native
// code. The forms of calls, replies and events are in dremin/docs/bridge-wire.md.
#include <optional>
#include <utility>

#include "core/bridge_protocol.hpp"
#include "core/event_bus.hpp"
#include "dremin/page.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {
namespace {

using namespace webview2;  // NOLINT(google-build-using-namespace): the runtime's interface names

// JSON text of `text`, with what is not UTF-8 replaced.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string{text})
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The token a document's forwarder names it by: hexadecimal digits, or "" for none.
std::string frame_token_of(const std::string& token) {
  constexpr std::size_t kLongestToken = 64;
  return token.size() <= kLongestToken &&
                 token.find_first_not_of("0123456789abcdef") == std::string::npos
             ? token
             : std::string{};
}

// The full paths of the files handed over with a message, in order; none when anything else
// came, or nothing.
std::optional<std::vector<std::string>> handed_over_paths(
    ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto with_objects = ComRef<ICoreWebView2WebMessageReceivedEventArgs>::retain(args)
                          .query<ICoreWebView2WebMessageReceivedEventArgs2>();
  ComRef<ICoreWebView2ObjectCollectionView> objects;
  UINT32 count = 0;
  if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.put())) || !objects ||
      FAILED(objects->get_Count(&count)) || count == 0) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (UINT32 index = 0; index < count; ++index) {
    ComRef<IUnknown> object;
    if (FAILED(objects->GetValueAtIndex(index, object.put())) || !object) {
      return std::nullopt;
    }
    auto file = object.query<ICoreWebView2File>();
    CoString path;
    if (!file || FAILED(file->get_Path(path.put())) || path.view().empty()) {
      return std::nullopt;
    }
    paths.push_back(narrow(path.view()));
  }
  return paths;
}

}  // namespace

HRESULT WebviewHost::on_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                                std::uint64_t channel) {
  // The calling document as the engine knows it; nothing in the message says where it is from.
  // The forwarder lives in documents of the application's origins only, top-level or framed.
  CoString source;
  args->get_Source(source.put());
  const std::string origin = origin_of(narrow(source.view()));
  if (!app_.is_own_origin(origin)) {
    report_dropped_call("a message from another origin (" + origin + ")");
    return S_OK;
  }
  // The top-level document posted: its renderer runs.
  if (channel == kTopChannel) {
    page_responds();
  }
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put())) || text.empty()) {
    report_dropped_call("not a call of the bridge");
    return S_OK;
  }
  std::optional<nlohmann::json> message = bridge::read_json_message(narrow(text.view()));
  if (!message) {
    report_dropped_call("not a call of the bridge");
    return S_OK;
  }
  nlohmann::json& envelope = *message;
  // A script's outcome and a drag come from the top-level document's forwarder only.
  if (channel == kTopChannel && envelope.contains("script")) {
    if (keyed(envelope, origin)) {
      script_finished(envelope);
    }
    return S_OK;
  }
  if (channel == kTopChannel && envelope.contains("drag")) {
    if (keyed(envelope, origin)) {
      on_drag(envelope, args);
    }
    return S_OK;
  }
  std::optional<bridge::JsonCall> call = bridge::read_json_call(envelope);
  if (!call) {
    report_dropped_call("not a call of the bridge");
    return S_OK;
  }
  const std::int64_t id = call->id;
  std::string frame = frame_token_of(call->frame);
  // Where this document's events go: the channel it called on. Only a call with the key names
  // a document, so no page can take another document's events.
  if (!frame.empty() && bridge::same_key(call->key, app_.bridge_key())) {
    documents_[frame] = channel;
  }
  const BridgeMessage received{.key = call->key,
                               .origin = origin,
                               .call = call->call,
                               .read = call->read ? &*call->read : nullptr,
                               .window_label = config_.label,
                               .frame = std::move(frame)};
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  auto open_reply = [weak, id, channel] {
    return std::make_shared<ReplyState>([weak, id, channel](CommandReply answer) {
      if (auto self = weak.lock()) {
        // A window or frame that is gone takes its page with it: nobody waits any more.
        self->post_to(channel, bridge::encode_reply(id, answer));
      }
    });
  };
  app_.receive_bridge_message(received, open_reply);
  return S_OK;
}

bool WebviewHost::keyed(const nlohmann::json& envelope, const std::string& origin) const {
  const auto key = envelope.find("key");
  if (key == envelope.end() || !key->is_string() ||
      !bridge::same_key(key->get_ref<const std::string&>(), app_.bridge_key())) {
    report_dropped_call("missing or wrong key (origin " + origin + ")");
    return false;
  }
  return true;
}

void WebviewHost::watch_frame(ICoreWebView2Frame* frame) {
  // A runtime whose frames have no message channel of their own gives them no bridge.
  auto with_channel = ComRef<ICoreWebView2Frame>::retain(frame).query<ICoreWebView2Frame2>();
  if (!with_channel) {
    return;
  }
  const std::uint64_t channel = next_frame_++;
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  EventRegistrationToken token{};
  with_channel->add_WebMessageReceived(
      make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          [weak, channel](ICoreWebView2Frame* /*sender*/,
                          ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_message(args, channel) : S_OK;
          })
          .get(),
      &token);
  frame->add_Destroyed(
      make_handler<ICoreWebView2FrameDestroyedEventHandler>([weak, channel](
                                                                ICoreWebView2Frame* /*sender*/,
                                                                IUnknown* /*args*/) {
        if (auto self = weak.lock()) {
          self->frame_destroyed(channel);
        }
        return S_OK;
      }).get(),
      &token);
  frames_.emplace(channel, std::move(with_channel));
}

void WebviewHost::frame_destroyed(std::uint64_t channel) {
  frames_.erase(channel);
  // The frame's documents take their listeners with them.
  for (auto at = documents_.begin(); at != documents_.end();) {
    if (at->second == channel) {
      app_.events().forget_document(config_.label, at->first);
      at = documents_.erase(at);
    } else {
      ++at;
    }
  }
}

bool WebviewHost::post_to(std::uint64_t channel, const std::string& text) {
  const std::wstring message = widen(text);
  if (channel == kTopChannel) {
    return webview_ && SUCCEEDED(webview_->PostWebMessageAsString(message.c_str()));
  }
  const auto frame = frames_.find(channel);
  return frame != frames_.end() &&
         SUCCEEDED(frame->second->PostWebMessageAsString(message.c_str()));
}

void WebviewHost::on_drag(const nlohmann::json& envelope,
                          ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Without dragDropEnabled a drop does nothing and the page is told nothing.
  if (!config_.dragDropEnabled) {
    return;
  }
  const auto& kind = envelope["drag"];
  const auto x = envelope.find("x");
  const auto y = envelope.find("y");
  if (!kind.is_string() || x == envelope.end() || !x->is_number() || y == envelope.end() ||
      !y->is_number()) {
    report_dropped_call("not a drag of the forwarder");
    return;
  }
  const nlohmann::json position = {{"x", x->get<double>()}, {"y", y->get<double>()}};
  const auto& what = kind.get_ref<const std::string&>();
  // Fails only when the window is gone, and then nobody listens.
  if (what == "enter") {
    static_cast<void>(emit(config_.label, kDragEnterEvent, {{"position", position}}));
  } else if (what == "over") {
    static_cast<void>(emit(config_.label, kDragOverEvent, {{"position", position}}));
  } else if (what == "leave") {
    static_cast<void>(emit(config_.label, kDragLeaveEvent, nullptr));
  } else if (what == "drop") {
    if (const auto paths = handed_over_paths(args)) {
      static_cast<void>(
          emit(config_.label, kDragDropEvent, {{"paths", *paths}, {"position", position}}));
    } else {
      report_refused("a drop of something other than local files on the window " + config_.label +
                     " (a window never navigates to what is dropped on it)");
    }
  }
}

void WebviewHost::script_finished(const nlohmann::json& envelope) {
  const auto& number = envelope["script"];
  const auto ok = envelope.find("ok");
  const auto value = envelope.find("value");
  if (!number.is_number_integer() || ok == envelope.end() || !ok->is_boolean() ||
      value == envelope.end() || !value->is_string()) {
    report_dropped_call("not a script's outcome");
    return;
  }
  const auto running = scripts_running_.find(number.get<std::int64_t>());
  if (running == scripts_running_.end()) {
    return;  // ended already, its page gone
  }
  const ScriptFinished done = std::move(running->second);
  scripts_running_.erase(running);
  const auto& text = value->get_ref<const std::string&>();
  if (ok->get<bool>()) {
    done(text);
  } else {
    done(Error{text});
  }
}

void WebviewHost::end_scripts(const std::string& why) {
  for (auto& [number, done] : std::exchange(scripts_running_, {})) {
    done(Error{why});
  }
}

void WebviewHost::deliver(const std::string& frame, const std::string& delivery,
                          DeliveryFinished done) {
  // The delivery goes as data on the channel the document's replies take; the runtime keeps
  // what is posted on it in order. A document that has loaded another since drops it: the
  // token is not its own.
  const auto document = documents_.find(frame);
  const bool posted = document != documents_.end() &&
                      post_to(document->second, bridge::encode_delivery_message(frame, delivery));
  done(!posted);
}

void WebviewHost::run_script(const std::string& body, const std::string& args_json,
                             ScriptFinished done) {
  // A window opened a moment ago may have no web view yet: the runtime makes it later.
  if (!webview_) {
    done(Error{"the web view of window " + config_.label + " has not started yet"});
    return;
  }
  // Only a document of the application's origins has the forwarder that runs it and answers.
  CoString source;
  if (FAILED(webview_->get_Source(source.put())) ||
      !app_.is_own_origin(origin_of(narrow(source.view())))) {
    done(Error{"no script runs from native code in a page of another origin on this platform"});
    return;
  }
  const std::int64_t number = next_script_++;
  scripts_running_.emplace(number, std::move(done));
  const std::string message = "{\"run\":" + std::to_string(number) +
                              ",\"body\":" + json_text(body) + ",\"args\":" + json_text(args_json) +
                              "}";
  if (!post_to(kTopChannel, message)) {
    const auto running = scripts_running_.find(number);
    const ScriptFinished failed = std::move(running->second);
    scripts_running_.erase(running);
    failed(Error{"cannot hand the script to the page"});
  }
}
}  // namespace dremin::win32
