// Owners for the splash's GDI objects, windows and COM interfaces.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

#include "platform/unique_resource.h"

namespace portable::ui {

struct BitmapTraits {
  using Type = HBITMAP;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type value) noexcept { ::DeleteObject(value); }
};
using UniqueBitmap = UniqueResource<BitmapTraits>;

struct BrushTraits {
  using Type = HBRUSH;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type value) noexcept { ::DeleteObject(value); }
};
using UniqueBrush = UniqueResource<BrushTraits>;

struct WindowTraits {
  using Type = HWND;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type value) noexcept { ::DestroyWindow(value); }
};
using UniqueWindow = UniqueResource<WindowTraits>;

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
  void reset() noexcept {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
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
