#include "host/file_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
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

// The calls that only look fail the same way when the system cannot tell,
// while what it does tell (nothing there, a dangling link, two paths that
// are not both there) stays an answer.
TEST(FileFailuresTest, LookingCallsFailOrAnswer) {
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "host_looks";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "folder");
  std::ofstream(root / "file") << "x";
  std::filesystem::create_symlink("loop", root / "loop");
  std::filesystem::create_symlink("nothing", root / "dangling");
  const std::string at = root.string() + "/";
  const std::string long_name(300, 'n');
  // A Result's failure line, or "" with the value given to `answer`.
  const auto line = [](const auto& result, std::string& answer, auto shown) -> std::string {
    if (!result) return result.failure().text();
    answer = shown(*result);
    return "";
  };
  const auto type_text = [](std::filesystem::file_type type) { return std::to_string(static_cast<int>(type)); };
  const auto same_text = [](std::optional<bool> same) { return same ? std::string(*same ? "same" : "other") : "none"; };
  const auto any_text = [](const auto&) { return std::string("value"); };
  const std::string not_found = type_text(std::filesystem::file_type::not_found);
  const struct {
    const char* label;
    std::function<std::string(std::string&)> call;
    std::string failure;  // "" for an answer
    std::string answer;
  } cases[] = {
      {"own type, nothing there", [&](std::string& a) { return line(own_file_type(root / "none"), a, type_text); }, "",
       not_found},
      {"followed type, a dangling link",
       [&](std::string& a) { return line(followed_file_type(root / "dangling"), a, type_text); }, "", not_found},
      {"own type, a name too long", [&](std::string& a) { return line(own_file_type(root / long_name), a, type_text); },
       "cannot read " + at + long_name + ": File name too long", ""},
      {"followed type, a link to itself",
       [&](std::string& a) { return line(followed_file_type(root / "loop"), a, type_text); },
       "cannot read " + at + "loop: Too many levels of symbolic links", ""},
      {"same file, one not there",
       [&](std::string& a) { return line(same_existing_file(root / "file", root / "none"), a, same_text); }, "",
       "none"},
      {"same file, through a link to itself",
       [&](std::string& a) { return line(same_existing_file(root / "file", root / "loop"), a, same_text); },
       "cannot read " + at + "loop: Too many levels of symbolic links", ""},
      {"size of a folder", [&](std::string& a) { return line(size_of_file(root / "folder"), a, any_text); },
       "cannot read the size of " + at + "folder: Is a directory", ""},
      {"time of nothing", [&](std::string& a) { return line(modified_time(root / "none"), a, any_text); },
       "cannot read the time of " + at + "none: No such file or directory", ""},
      {"files in a file", [&](std::string& a) { return line(regular_files_in(root / "file"), a, any_text); },
       "cannot list " + at + "file: Not a directory", ""},
  };
  for (const auto& c : cases) {
    std::string answer;
    EXPECT_EQ(c.call(answer), c.failure) << c.label;
    EXPECT_EQ(answer, c.answer) << c.label;
  }

  // Past what the system can seek to; errno keeps the reason.
  auto file = open_file(root / "file", "rb");
  ASSERT_TRUE(file);
  errno = 0;
  const Status sought = seek_file(file->get(), UINT64_MAX, root / "file");
  ASSERT_FALSE(sought);
  EXPECT_EQ(sought.failure().text(), "cannot seek in " + at + "file: Invalid argument");
  EXPECT_EQ(errno, EINVAL);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace twpack
