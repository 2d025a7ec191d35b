/*
 * Checks the wording of error lines without tying them to a system language: the system's message
 * is only required to be present, while the bracketed code is compared exactly. Expected lines
 * with a context are put together from the output of the same functions.
 */
#include "platform/system_error_win.h"

#include <gtest/gtest.h>

namespace portable::platform {
namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
  // The size check comes first: with a text shorter than the suffix the subtraction would wrap
  // around and compare would throw.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(SystemErrorTest, OsErrorTextCarriesMessageAndDecimalCode) {
  const std::string text = os_error_text(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ends_with(text, " (os error 5)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 5)").size()) << "the system's message is missing";
  // FormatMessageW ends its messages with a line break; one left in would split the line before
  // the code.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

TEST(SystemErrorTest, HresultTextCarriesUpperCaseHex) {
  const std::string text = hresult_text(hresult_from_win32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(ends_with(text, " (0x80070005)")) << text;
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0FFBEEF)), "(0xA0FFBEEF)") << "no message: the code alone";
}

TEST(SystemErrorTest, HresultFromWin32) {
  // HRESULT is signed, so the failure values are compared as unsigned numbers.
  EXPECT_EQ(static_cast<unsigned long>(hresult_from_win32(ERROR_ACCESS_DENIED)), 0x80070005ul);
  EXPECT_EQ(static_cast<unsigned long>(hresult_from_win32(ERROR_FILE_NOT_FOUND)), 0x80070002ul);
  EXPECT_EQ(hresult_from_win32(0), 0);
}

TEST(SystemErrorTest, FailureTextPutsTheContextBeforeTheCode) {
  // Taken from the functions under test, so the cases below check only how the parts are chosen
  // and joined.
  const std::string denied = os_error_text(ERROR_ACCESS_DENIED);
  const std::string denied_hresult = hresult_text(hresult_from_win32(ERROR_ACCESS_DENIED));
  const struct {
    Failure failure;
    std::string text;
  } cases[] = {
      {Failure::message("bin file is not valid!"), "bin file is not valid!"},
      {Failure::os_error(ERROR_ACCESS_DENIED), denied},
      {Failure::os_error(ERROR_ACCESS_DENIED, "CreateFileW C:\\x.dll"), "CreateFileW C:\\x.dll: " + denied},
      {Failure::hresult(hresult_from_win32(ERROR_ACCESS_DENIED)), denied_hresult},
      {Failure::hresult(hresult_from_win32(ERROR_ACCESS_DENIED), "SHGetKnownFolderPath"),
       "SHGetKnownFolderPath: " + denied_hresult},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.failure), c.text) << c.text;
}

}  // namespace
}  // namespace portable::platform
