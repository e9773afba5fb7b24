// What both test runtimes of the WebView2 interfaces (the recording stand-in and the one that
// drives Chromium) are made of alike: UTF-8 and UTF-16 text, strings handed to the host in the
// COM allocator, the bodies of the methods and events they do not implement, and the request
// and response objects of the local origin's requests.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

#include "win32/win32.com.hpp"
#include "win32/win32.webview2_abi.hpp"

namespace runtime_support {

inline std::string utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

// A text the host may hand over as null.
inline std::string utf8(LPCWSTR text) {
  return text != nullptr ? utf8(std::wstring_view{text}) : std::string{};
}

inline std::wstring wide(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// A copy of `text` that the host frees with CoTaskMemFree, as the runtime's strings are.
inline LPWSTR co_string(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

// Hands the host a copy of `text` (UTF-8) through `out`, as the runtime's getters do.
inline HRESULT hand_out(std::string_view text, LPWSTR* out) {
  *out = co_string(wide(text));
  return S_OK;
}

// Everything in `stream` from its start; "" for none.
inline std::string read_stream(IStream* stream) {
  std::string content;
  if (stream != nullptr) {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[65536];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
      content.append(buffer, got);
    }
  }
  return content;
}

}  // namespace runtime_support

// A method the test runtime does not implement.
#define STUB(name, ...)                                  \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
    return E_NOTIMPL;                                    \
  }
// An event the test runtime never raises.
#define NO_EVENT(name)                                                                \
  HRESULT STDMETHODCALLTYPE add_##name(IUnknown*, EventRegistrationToken*) override { \
    return E_NOTIMPL;                                                                 \
  }                                                                                   \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken) override {          \
    return S_OK;                                                                      \
  }

namespace runtime_support {

// A request of the local origin, as a handler of the host reads it.
class Request final
    : public dremin::win32::ComObject<dremin::webview2::ICoreWebView2WebResourceRequest> {
 public:
  Request(std::string uri, std::string method) : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  STUB(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return hand_out(method_, method);
  }
  STUB(put_Method, LPCWSTR)
  STUB(get_Content, IStream**)
  STUB(put_Content, IStream*)
  STUB(get_Headers, IUnknown**)

 private:
  std::string uri_;
  std::string method_;
};

// A response the host made for a request: its body is copied out of the host's stream when it
// is made, and the stream is not kept.
class Response final
    : public dremin::win32::ComObject<dremin::webview2::ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : body_(read_stream(content)),
        status_(status),
        reason_(utf8(reason)),
        headers_(utf8(headers)) {}

  [[nodiscard]] const std::string& body() const { return body_; }
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const std::string& reason() const { return reason_; }
  // "Name: value" lines, as the host wrote them.
  [[nodiscard]] const std::string& headers() const { return headers_; }

  STUB(get_Content, IStream**)
  STUB(put_Content, IStream*)
  STUB(get_Headers, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  STUB(put_StatusCode, int)
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return hand_out(reason_, reason);
  }
  STUB(put_ReasonPhrase, LPCWSTR)

 private:
  std::string body_;
  int status_;
  std::string reason_;
  std::string headers_;
};

// A script dialog that a page opened, as the host's handlers read and answer it. `Base` is the
// runtime's object for the event's arguments, which also gives out its deferrals.
template <typename Base>
class ScriptDialogFacts : public Base {
 public:
  ScriptDialogFacts(std::string uri, dremin::webview2::ScriptDialogKind kind, std::string message,
                    std::string default_text)
      : uri_(std::move(uri)),
        kind_(kind),
        message_(std::move(message)),
        default_text_(std::move(default_text)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Kind(dremin::webview2::ScriptDialogKind* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    return hand_out(message_, message);
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
    return hand_out(default_text_, text);
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
    return hand_out(result_text_, text);
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    result_text_ = utf8(text);
    return S_OK;
  }

  // Whether a handler called Accept, and the text it put for a prompt.
  [[nodiscard]] bool accepted() const { return accepted_; }
  [[nodiscard]] const std::string& result_text() const { return result_text_; }

 private:
  std::string uri_;
  dremin::webview2::ScriptDialogKind kind_;
  std::string message_;
  std::string default_text_;
  std::string result_text_;
  bool accepted_ = false;
};

}  // namespace runtime_support
