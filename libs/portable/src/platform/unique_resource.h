// A move-only owner for one handle-like value. Traits give the invalid value
// and the close function:
//
//   struct Traits {
//     using Type = HANDLE;
//     static Type invalid() noexcept;
//     static void close(Type value) noexcept;
//   };
#pragma once

#include <utility>

namespace portable {

template <typename Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;

  UniqueResource() noexcept = default;
  explicit UniqueResource(Type value) noexcept : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  // The owned value, still owned by this object.
  [[nodiscard]] Type get() const noexcept { return value_; }
  [[nodiscard]] bool is_valid() const noexcept { return value_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return is_valid(); }

  // Closes the owned value (if any) and takes `value`. Idempotent.
  void reset(Type value = Traits::invalid()) noexcept {
    const Type old = std::exchange(value_, value);
    if (old != Traits::invalid()) Traits::close(old);
  }

  // Gives up ownership without closing; the caller now owns the value.
  [[nodiscard]] Type release() noexcept { return std::exchange(value_, Traits::invalid()); }

  // Closes the owned value and returns the address to receive a new one from
  // an out-parameter API.
  [[nodiscard]] Type* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Type value_ = Traits::invalid();
};

// Runs `action` when the scope ends, unless dismissed.
template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) noexcept : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) action_();
  }
  void dismiss() noexcept { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace portable
