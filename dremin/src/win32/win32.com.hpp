// COM glue for the web view host: an owning interface pointer, a string the callee allocated,
// and handler objects whose Invoke runs a C++ function behind an exception barrier.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "dremin/runtime.hpp"
#include "win32/win32.webview2_abi.hpp"

namespace dremin::win32 {

// One reference to a COM object, released exactly once.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already owns.
  static ComRef adopt(T* pointer) {
    ComRef ref;
    ref.pointer_ = pointer;
    return ref;
  }
  // Adds a reference of its own to a borrowed pointer.
  static ComRef retain(T* pointer) {
    if (pointer != nullptr) {
      pointer->AddRef();
    }
    return adopt(pointer);
  }
  ComRef(const ComRef& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) {
      pointer_->AddRef();
    }
  }
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) {
      old->Release();
    }
  }
  [[nodiscard]] T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  [[nodiscard]] explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters: releases what it held and hands out the slot.
  T** put() {
    reset();
    return &pointer_;
  }
  template <typename U>
  [[nodiscard]] ComRef<U> query() const {
    ComRef<U> other;
    if (pointer_ != nullptr) {
      pointer_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
    }
    return other;
  }

 private:
  T* pointer_ = nullptr;
};

// A string that a COM method allocated with CoTaskMemAlloc, freed once.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  [[nodiscard]] std::wstring_view view() const {
    return text_ != nullptr ? std::wstring_view{text_} : std::wstring_view{};
  }
  [[nodiscard]] bool empty() const { return text_ == nullptr; }

 private:
  LPWSTR text_ = nullptr;
};

// IUnknown for one interface, counted; the object deletes itself with its last reference.
template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  ComObject(ComObject&&) = delete;
  ComObject& operator=(ComObject&&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, __uuidof(Interface)) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

namespace detail {

template <typename Interface, typename Signature>
class HandlerObject;

template <typename Interface, typename... Args>
class HandlerObject<Interface, webview2::Handler<Args...>> final : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  explicit HandlerObject(Function body) : body_(std::move(body)) {}

  // Exception barrier: C++ exceptions must not unwind into the runtime.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (const std::exception& error) {
      fatal(std::string("uncaught exception in a web view handler: ") + error.what());
    } catch (...) {
      fatal("uncaught exception in a web view handler");
    }
  }

 private:
  ~HandlerObject() override = default;
  Function body_;
};

}  // namespace detail

// A new handler object of `Interface` that runs `body`; the caller owns its one reference.
template <typename Interface, typename Body>
ComRef<Interface> make_handler(Body&& body) {
  using Object = detail::HandlerObject<Interface, typename Interface::Signature>;
  return ComRef<Interface>::adopt(
      new Object(typename Object::Function(std::forward<Body>(body))));  // NOLINT
}

}  // namespace dremin::win32
