// Owning wrappers for the Win32 handles the backend holds: each releases its handle with the
// matching function, exactly once, on every path.
#pragma once

#include <windows.h>

#include <utility>

namespace dremin::win32 {

// Owns one handle, with the release function and the empty value fixed in the type. The handle is
// released only while it differs from `Empty`, so moved-from and default objects do nothing on
// destruction.
template <typename Handle, auto Release, Handle Empty = nullptr>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Empty)) {}
  Owned& operator=(Owned&& other) noexcept {
    // Without this test, moving an object onto itself would release its handle and leave it empty.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Empty);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  [[nodiscard]] Handle get() const { return handle_; }
  [[nodiscard]] explicit operator bool() const { return handle_ != Empty; }
  // Gives the handle up without releasing it; the caller has to do that from then on.
  [[nodiscard]] Handle release() { return std::exchange(handle_, Empty); }
  // Releases the old handle before taking the new one, so never pass the handle already held.
  void reset(Handle handle = Empty) {
    if (handle_ != Empty) {
      Release(handle_);
    }
    handle_ = handle;
  }

 private:
  Handle handle_ = Empty;
};

namespace detail {
inline void delete_bitmap(HBITMAP bitmap) {
  DeleteObject(bitmap);
}
inline void destroy_icon(HICON icon) {
  DestroyIcon(icon);
}
inline void delete_dc(HDC dc) {
  DeleteDC(dc);
}
inline void close_key(HKEY key) {
  RegCloseKey(key);
}
inline void close_handle(HANDLE handle) {
  CloseHandle(handle);
}
inline void destroy_menu(HMENU menu) {
  DestroyMenu(menu);
}
}  // namespace detail

using BitmapHandle = Owned<HBITMAP, detail::delete_bitmap>;
using IconHandle = Owned<HICON, detail::destroy_icon>;
using MemoryDc = Owned<HDC, detail::delete_dc>;
using RegistryKey = Owned<HKEY, detail::close_key>;
using KernelHandle = Owned<HANDLE, detail::close_handle>;
using MenuHandle = Owned<HMENU, detail::destroy_menu>;

}  // namespace dremin::win32
