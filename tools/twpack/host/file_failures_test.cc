#include "host/file_failures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace twpack {
namespace {

// Each message names the path as given and the system's reason; a name too
// long for the system says so instead of "cannot create" or "cannot replace".
TEST(FileFailuresTest, NamePathAndReason) {
  const std::filesystem::path path = "out dir/App.exe";
  const struct {
    const char* label;
    int error;
    Failure (*make)(const std::filesystem::path&);
    const char* text;
  } cases[] = {
      {"read", ENOENT, read_failure, "cannot read out dir/App.exe: No such file or directory"},
      {"write", ENOSPC, write_failure, "cannot write out dir/App.exe: No space left on device"},
      {"create", EACCES, create_failure, "cannot create out dir/App.exe: Permission denied"},
      {"create, name too long", ENAMETOOLONG, create_failure, "name too long: out dir/App.exe"},
      {"create, always the reason", ENAMETOOLONG, cannot_create_failure,
       "cannot create out dir/App.exe: File name too long"},
  };
  for (const auto& c : cases) {
    errno = c.error;
    EXPECT_EQ(c.make(path).text(), c.text) << c.label;
  }
  EXPECT_EQ(replace_failure(path, std::make_error_code(std::errc::permission_denied)).text(),
            "cannot replace out dir/App.exe: Permission denied");
  EXPECT_EQ(replace_failure(path, std::make_error_code(std::errc::filename_too_long)).text(),
            "name too long: out dir/App.exe");
}

}  // namespace
}  // namespace twpack
