// What both test runtimes of the WebView2 interfaces (the recording stand-in and the one that
// drives Chromium) are made of alike: UTF-8 and UTF-16 text, strings handed to the host in the
// COM allocator, and the bodies of the methods and events they do not implement.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <string>
#include <string_view>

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
