// The one shape of failure across the launcher's layers: a function that can
// fail returns Result<T> (a value, or the Failure) or Status (nothing, or the
// Failure). Free of <windows.h>, so pure logic and tests use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/lifetime.h"

namespace portable {

// Why something failed: a message, or a code the operating system reported
// (a Win32 error code, or an HRESULT) with the context it arose in ("" when
// the code alone says it; else the failing call and what it worked on).
// platform::failure_text turns it into the line the user reads.
class Failure {
 public:
  [[nodiscard]] static Failure message(std::string text) { return Failure(std::move(text), std::nullopt, false); }
  [[nodiscard]] static Failure os_error(std::uint32_t code, std::string context = {}) {
    return Failure(std::move(context), code, false);
  }
  [[nodiscard]] static Failure hresult(std::int32_t code, std::string context = {}) {
    return Failure(std::move(context), static_cast<std::uint32_t>(code), true);
  }

  // The message, or the context of a code.
  [[nodiscard]] const std::string& text() const noexcept PORTABLE_LIFETIMEBOUND { return text_; }
  // The Win32 error code; std::nullopt for a message or an HRESULT.
  [[nodiscard]] std::optional<std::uint32_t> os_code() const noexcept { return is_hresult_ ? std::nullopt : code_; }
  // The HRESULT; std::nullopt for a message or a Win32 error code.
  [[nodiscard]] std::optional<std::int32_t> hresult_code() const noexcept {
    if (!is_hresult_ || !code_) return std::nullopt;
    return static_cast<std::int32_t>(*code_);
  }

 private:
  Failure(std::string text, std::optional<std::uint32_t> code, bool is_hresult)
      : text_(std::move(text)), code_(code), is_hresult_(is_hresult) {}
  std::string text_;
  std::optional<std::uint32_t> code_;
  bool is_hresult_ = false;
};

// A value of type T, or the Failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit by design
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // The value; only when ok().
  // Unchecked, as the contract says: no throwing path (nor its text) is
  // linked into the launcher.
  [[nodiscard]] T& value() & PORTABLE_LIFETIMEBOUND { return *std::get_if<0>(&state_); }
  [[nodiscard]] const T& value() const& PORTABLE_LIFETIMEBOUND { return *std::get_if<0>(&state_); }
  [[nodiscard]] T&& value() && PORTABLE_LIFETIMEBOUND { return std::move(*std::get_if<0>(&state_)); }
  T& operator*() & PORTABLE_LIFETIMEBOUND { return value(); }
  const T& operator*() const& PORTABLE_LIFETIMEBOUND { return value(); }
  T* operator->() PORTABLE_LIFETIMEBOUND { return &value(); }
  const T* operator->() const PORTABLE_LIFETIMEBOUND { return &value(); }

  // The failure; only when !ok().
  [[nodiscard]] const Failure& failure() const& PORTABLE_LIFETIMEBOUND { return *std::get_if<1>(&state_); }

 private:
  std::variant<T, Failure> state_;
};

// Success with nothing to return, or the Failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const noexcept { return !failure_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  // The failure; only when !ok().
  [[nodiscard]] const Failure& failure() const& PORTABLE_LIFETIMEBOUND { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

using Status = Result<void>;

}  // namespace portable
