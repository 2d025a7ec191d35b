/*
 * Runs a table of names through the check, covering both ends, letter case, and bytes outside
 * ASCII.
 */
#include "launcher/verified_update.h"

#include <gtest/gtest.h>

namespace portable::launcher {
namespace {

TEST(VerifiedUpdateTest, NameTestIsByteExact) {
  // The shortest accepted name has nothing between prefix and suffix; dropping its last hyphen or
  // its dot leaves 21 bytes and is refused.
  const std::pair<const char*, bool> cases[] = {
      {"tarnwick-verified-3.exe", true},
      {"tarnwick-verified-.exe", true},
      {"tarnwick-verified-\xC3\xA9.exe", true},
      {"Tarnwick-Verified-3.exe", false},
      {"tarnwick-verified-3.EXE", false},
      {"tarnwick-verified.exe", false},
      {"tarnwick-verified-exe", false},
      {"tarnwick-verified-3.exe.bak", false},
      {"setup.exe", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_verified_update_file_name(name), expected) << name;
}

}  // namespace
}  // namespace portable::launcher
