// Owners for the splash's GDI objects, windows and COM interfaces. Closing
// keeps the thread's last-error code, as the owners in platform/handles.h do.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

#include "platform/handles_win.h"

namespace portable::ui {

inline void delete_bitmap(HBITMAP bitmap) noexcept { ::DeleteObject(bitmap); }
inline void delete_brush(HBRUSH brush) noexcept { ::DeleteObject(brush); }
inline void destroy_window(HWND window) noexcept { ::DestroyWindow(window); }

using UniqueBitmap = UniqueResource<platform::PreservingTraits<HBITMAP, nullptr, delete_bitmap>>;
using UniqueBrush = UniqueResource<platform::PreservingTraits<HBRUSH, nullptr, delete_brush>>;
using UniqueWindow = UniqueResource<platform::PreservingTraits<HWND, nullptr, destroy_window>>;

// One reference to a COM interface, released when the owner goes.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  [[nodiscard]] Interface* get() const noexcept { return pointer_; }
  Interface* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  // Releases the held reference; the thread's last-error code stays.
  void reset() noexcept {
    if (pointer_ == nullptr) return;
    const DWORD last_error = ::GetLastError();
    std::exchange(pointer_, nullptr)->Release();
    ::SetLastError(last_error);
  }
  // Releases the held reference and returns the address to receive a new one.
  [[nodiscard]] Interface** put() noexcept {
    reset();
    return &pointer_;
  }
  [[nodiscard]] void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace portable::ui
