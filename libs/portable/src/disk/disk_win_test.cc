#include "disk/disk_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "disk/remove_tree.h"
#include "testing/test_process_win.h"

namespace portable::disk {
namespace {

using platform::SystemPath;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fresh folder in the temporary folder, for one test.
SystemPath fresh_folder(const char16_t* name) {
  std::u16string temp(MAX_PATH + 1, u'\0');
  temp.resize(::GetTempPathW(static_cast<DWORD>(temp.size()), reinterpret_cast<LPWSTR>(temp.data())));
  const std::u16string path = temp + u"held_folder_" + name + u"_" +
                              reinterpret_cast<const char16_t*>(std::to_wstring(::GetCurrentProcessId()).c_str());
  ::CreateDirectoryW(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr);
  return SystemPath::extended(path);
}

// The failure's context and code, for a test's message.
template <typename T>
std::string why(const Result<T>& result) {
  if (result.ok()) return "ok";
  return result.failure().text() + " (os error " + std::to_string(result.failure().os_code().value_or(0)) + ")";
}

const wchar_t* wide(const SystemPath& path) { return reinterpret_cast<const wchar_t*>(path.system().c_str()); }

TEST(WindowsDisk, FilesAreMadeRenamedListedAndDeletedBelowTheHeldFolder) {
  const SystemPath top = fresh_folder(u"files");
  WindowsDisk disk;
  auto base = disk.open_base(top);
  ASSERT_TRUE(base.ok()) << why(base);
  auto sub = (*base)->open_folder("sub", true);
  ASSERT_TRUE(sub.ok()) << why(sub);
  {
    auto file = (*sub)->create_file("a.txt");
    ASSERT_TRUE(file.ok()) << why(file);
    ASSERT_TRUE((*file)->write(bytes_of("hello")).ok());
    EXPECT_EQ((*file)->size().value(), 5U);
  }
  const auto again = (*sub)->create_file("A.TXT");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().os_code(), error::kFileExists);
  ASSERT_TRUE((*sub)->rename("a.txt", "b.txt", false).ok());
  const auto facts = (*sub)->inspect("b.txt");
  ASSERT_TRUE(facts.ok()) << why(facts);
  EXPECT_EQ(facts->kind, EntryKind::kFile);
  EXPECT_EQ(facts->size, 5U);
  EXPECT_EQ(facts->link_count, 1U);
  {
    auto read = (*sub)->open_file("b.txt");
    ASSERT_TRUE(read.ok()) << why(read);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ((*read)->read(buffer).value(), 5U);
  }
  const auto listed = (*sub)->list();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().name, "b.txt");

  ASSERT_TRUE(::SetFileAttributesW(wide(platform::join(top, "sub\\b.txt")), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ((*sub)->remove("b.txt").failure().os_code(), error::kAccessDenied);
  ASSERT_TRUE((*sub)->make_writable("b.txt").ok());
  ASSERT_TRUE((*sub)->remove("b.txt").ok());
  EXPECT_TRUE((*sub)->list()->empty());
  const auto opened_missing = (*sub)->open_file("b.txt");
  EXPECT_EQ(opened_missing.failure().os_code(), error::kFileNotFound);
  sub = (*base)->open_folder("sub", false);
  ASSERT_TRUE(sub.ok());
  sub = Failure::message("closed");
  ASSERT_TRUE((*base)->remove("sub").ok());
  base = Failure::message("closed");
  EXPECT_TRUE(::RemoveDirectoryW(wide(top)));
}

TEST(WindowsDisk, AHeldFolderCannotBeRenamedAndAFileIsNoFolder) {
  const SystemPath top = fresh_folder(u"held");
  WindowsDisk disk;
  auto base = disk.open_base(top);
  ASSERT_TRUE(base.ok()) << why(base);
  {
    auto sub = (*base)->open_folder("sub", true);
    ASSERT_TRUE(sub.ok()) << why(sub);
    EXPECT_FALSE(::MoveFileExW(wide(platform::join(top, "sub")), wide(platform::join(top, "moved")), 0));
    ASSERT_TRUE((*base)->create_file("file").ok());
    const auto not_folder = (*base)->open_folder("file", true);
    ASSERT_FALSE(not_folder.ok());
    EXPECT_EQ(not_folder.failure().os_code(), error::kDirectory);
    const auto folder_as_file = (*base)->open_file("sub");
    ASSERT_FALSE(folder_as_file.ok());
    EXPECT_EQ(folder_as_file.failure().os_code(), error::kDirectory);
  }
  EXPECT_TRUE(::MoveFileExW(wide(platform::join(top, "sub")), wide(platform::join(top, "moved")), 0));
  ASSERT_TRUE((*base)->remove("moved").ok());
  ASSERT_TRUE((*base)->remove("file").ok());
  base = Failure::message("closed");
  EXPECT_TRUE(::RemoveDirectoryW(wide(top)));
}

}  // namespace
}  // namespace portable::disk

namespace portable::disk {
namespace {

std::string content_of(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Under Wine, links made on the unix side, as someone else would: a link to
// a file shows as a file there, one to a folder as a reparse point.
TEST(WindowsDisk, UnixLinksAreNeitherEnteredNorDeletedThrough) {
  const SystemPath top = fresh_folder(u"links");
  const std::filesystem::path folder(reinterpret_cast<const wchar_t*>(top.shown().c_str()));
  std::filesystem::create_directories(folder / L"outside");
  std::ofstream(folder / L"outside" / L"victim.txt") << "theirs";
  std::filesystem::create_directories(folder / L"inside");
  if (!testing::make_unix_link(folder / L"inside" / L"file_link", folder / L"outside" / L"victim.txt") ||
      !testing::make_unix_link(folder / L"inside" / L"folder_link", folder / L"outside")) {
    GTEST_SKIP() << "no unix links here";
  }
  WindowsDisk disk;
  auto base = disk.open_base(top);
  ASSERT_TRUE(base.ok()) << why(base);
  auto inside = (*base)->open_folder("inside", false);
  ASSERT_TRUE(inside.ok()) << why(inside);
  const auto entered = (*inside)->open_folder("folder_link", false);
  ASSERT_FALSE(entered.ok());
  EXPECT_EQ(entered.failure().os_code(), error::kReparsePoint);
  const Status file_removed = (*inside)->remove("file_link");
  EXPECT_TRUE(file_removed.ok()) << why(file_removed);
  EXPECT_EQ(content_of(folder / L"outside" / L"victim.txt"), "theirs");
  inside = Failure::message("closed");
  (void)remove_tree(**base, "inside");
  EXPECT_EQ(content_of(folder / L"outside" / L"victim.txt"), "theirs");
  EXPECT_TRUE(std::filesystem::exists(folder / L"outside"));
}

TEST(WindowsDisk, RemoveTreeRemovesNestedFoldersAndReadOnlyFiles) {
  const SystemPath top = fresh_folder(u"tree");
  const std::filesystem::path folder(reinterpret_cast<const wchar_t*>(top.shown().c_str()));
  std::filesystem::create_directories(folder / L"stale" / L"a" / L"b");
  std::ofstream(folder / L"stale" / L"a" / L"b" / L"c.txt") << "ours";
  std::ofstream(folder / L"stale" / L"d.txt") << "ours";
  ASSERT_TRUE(::SetFileAttributesW((folder / L"stale" / L"d.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsDisk disk;
  auto base = disk.open_base(top);
  ASSERT_TRUE(base.ok()) << why(base);
  const Status removed = remove_tree(**base, "stale");
  EXPECT_TRUE(removed.ok()) << why(removed);
  EXPECT_FALSE(std::filesystem::exists(folder / L"stale"));
}

}  // namespace
}  // namespace portable::disk
