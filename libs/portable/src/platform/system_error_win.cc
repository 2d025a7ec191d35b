/*
 * Turns a failure into the one line the user reads. The system's own message for the code is
 * fetched and trimmed, the code goes behind it in brackets, and the failure's context, if any,
 * goes in front. When the system knows no text for a code, the bracketed code stands alone.
 */
#include "platform/system_error_win.h"

#include <string>

#include "platform/unique_resource.h"
#include "text/hex.h"
#include "text/utf.h"

namespace portable::platform {
namespace {

// The system's message for `code` without its trailing line break; empty
// when the system has none.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;  // allocated by FormatMessageW, freed with LocalFree
  // Without FORMAT_MESSAGE_IGNORE_INSERTS a message holding %1 would look for arguments, and none
  // are passed.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Runs after the return value is built, so the view into the buffer stays valid during the
  // conversion; LocalFree accepts null.
  ScopeExit free_buffer([&] { ::LocalFree(buffer); });
  if (length == 0 || buffer == nullptr) return {};
  std::u16string_view message(reinterpret_cast<const char16_t*>(buffer), length);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ')) {
    message.remove_suffix(1);
  }
  return text::utf16_to_utf8_lossy(message);
}

std::string with_suffix(std::string message, const std::string& suffix) {
  if (message.empty()) return suffix;
  message += ' ';
  message += suffix;
  return message;
}

}  // namespace

std::string os_error_text(DWORD code) {
  return with_suffix(system_message(code), "(os error " + std::to_string(code) + ")");
}

std::string hresult_text(HRESULT result) {
  return with_suffix(system_message(static_cast<DWORD>(result)),
                     "(0x" + text::to_hex(static_cast<DWORD>(result), 8, text::HexLetters::kUpper) + ")");
}

std::string failure_text(const Failure& failure) {
  std::string code_text;
  if (const auto code = failure.os_code()) {
    code_text = os_error_text(*code);
  } else if (const auto result = failure.hresult_code()) {
    code_text = hresult_text(*result);
  } else {
    return failure.text();
  }
  if (failure.text().empty()) return code_text;
  return failure.text() + ": " + code_text;
}

HRESULT hresult_from_win32(DWORD code) noexcept {
  // Zero and values with the top bit set (negative as an HRESULT) pass unchanged; 5 goes on to 0x5
  // | 0x70000 | 0x80000000 = 0x80070005.
  if (static_cast<HRESULT>(code) <= 0) return static_cast<HRESULT>(code);
  return static_cast<HRESULT>((code & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

}  // namespace portable::platform
