#include "host/file_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "host/file_system.h"
#include "host/folder_lister.h"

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

// The host calls that list, follow or change the disk fail with the whole
// line made inside: the step, the path (escaped as names from outside are)
// and the system's reason.
TEST(FileFailuresTest, HostCallsMakeTheirOwnLine) {
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "host_lines";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "full");
  std::ofstream(root / "file") << "x";
  std::ofstream(root / "full" / "inside") << "x";
  std::filesystem::create_symlink(root / "file" / "x", root / "link");
  const std::string at = root.string() + "/";
  const auto listed = [](const std::filesystem::path& folder) {
    return list_folder(folder, [](const FolderEntry&) { return true; });
  };
  const auto followed = [](const std::filesystem::path& link) -> Status {
    const auto target = follow_link(link);
    if (!target) return target.failure();
    return {};
  };
  const struct {
    const char* label;
    std::function<Status()> call;
    std::string text;
  } cases[] = {
      {"list a file", [&] { return listed(root / "file"); }, "cannot list " + at + "file: Not a directory"},
      {"list what is not there", [&] { return listed(root / "a\nb"); },
       "cannot list " + at + "a\\x0ab: No such file or directory"},
      {"create below a file", [&] { return create_folder(root / "file" / "x"); },
       "cannot create " + at + "file/x: Not a directory"},
      {"create folders below a file", [&] { return create_folders(root / "file" / "x" / "y"); },
       "cannot create " + at + "file/x/y: Not a directory"},
      {"remove a full folder", [&] { return remove_file(root / "full"); },
       "cannot remove " + at + "full: Directory not empty"},
      {"follow a link through a file", [&] { return followed(root / "link"); },
       "cannot follow the link " + at + "link: Not a directory"},
  };
  for (const auto& c : cases) {
    const Status status = c.call();
    ASSERT_FALSE(status) << c.label;
    EXPECT_EQ(status.failure().text(), c.text) << c.label;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace twpack
